// The system log, where the sysop sees the errors that the users see.
#pragma once

#include <syslog.h>

#include <string_view>

namespace dos {

/// Sends `text` to the system log as a message of `ident`, facility user,
/// at `level` (LOG_ERR, LOG_INFO, ... of <syslog.h>), as plain ASCII (other
/// bytes as '?'). The log socket is /dev/log, or the one that LIST_LOG_SOCKET
/// names (as logger's --socket does), a datagram socket or a stream one (the
/// line then ended by a NUL, as the C library's syslog sends it). Best
/// effort: it never blocks, a line that cannot go at once is dropped, and
/// where there is no log socket nothing happens.
void log_message(int level, const char* ident, std::string_view text);

/// log_message at LOG_ERR: what the user was told went wrong.
inline void log_error(const char* ident, std::string_view text) { log_message(LOG_ERR, ident, text); }

}  // namespace dos
