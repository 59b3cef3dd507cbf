// The host BBS's user file INF.SYS: 360-byte records, the user's name in the
// 18 bytes at offset 139.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/status.h"

namespace files {

inline constexpr int64_t kUserRecordSize = 360;
inline constexpr int64_t kUserNameOffset = 139;
inline constexpr size_t kUserNameWidth = 18;

/// Reads the name of record `user_index` of the user file into `name`: the
/// field's bytes up to a NUL, empty for a record outside the file.
dos::Status read_user_name(std::string_view inf_path, int32_t user_index, std::string& name);

}  // namespace files
