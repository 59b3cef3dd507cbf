// The host BBS's user file INF.SYS: 360-byte records, the user's name in the
// 18 bytes at offset 139.
#pragma once

#include "run/run_state.h"

inline constexpr int64_t INF_SIZE = 360;
inline constexpr int64_t INF_NAME_OFFSET = 139;
inline constexpr size_t INF_NAME_SIZE = 18;

/// Reads NAME from record record_inf of fileINF; false when the file cannot be opened.
bool read_user_name(RunState& rs);
