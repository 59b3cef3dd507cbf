// The system log, where the sysop sees the errors that the users see.
#pragma once

#include <syslog.h>

#include <string_view>

namespace dos {

/// Sends `text` to the system log as a message of `ident`, facility user,
/// at `level` (LOG_ERR, LOG_INFO, ... of <syslog.h>), as plain ASCII (other
/// bytes as '?'). The log socket is /dev/log, or the one that LIST_LOG_SOCKET
/// names (as logger's --socket does). Best effort: it never blocks, and where
/// there is no log socket nothing happens.
void log_message(int level, const char* ident, std::string_view text);

/// log_message at LOG_ERR: what the user was told went wrong.
inline void log_error(const char* ident, std::string_view text) { log_message(LOG_ERR, ident, text); }

}  // namespace dos
