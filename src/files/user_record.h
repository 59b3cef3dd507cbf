// The host BBS's user file INF.SYS: 360-byte records, the user's name in the
// 18 bytes at offset 139.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos.h"

inline constexpr int64_t INF_SIZE = 360;
inline constexpr int64_t INF_NAME_OFFSET = 139;
inline constexpr size_t INF_NAME_SIZE = 18;

/// Reads the name of record `record_inf` of the user file into NAME: the
/// field's bytes up to a NUL, empty for a record outside the file.
dos::Status read_user_name(std::string_view fileINF, int32_t record_inf, std::string& NAME);
