// The system log, where the sysop sees the errors that the users see.
#pragma once

#include <string_view>

namespace dos {

/// Sends `text` to the system log as an error of `ident`, facility user, as
/// plain ASCII (other bytes as '?'). The log socket is /dev/log, or the one
/// that LIST_LOG_SOCKET names (as logger's --socket does). Best effort: it
/// never blocks, and where there is no log socket nothing happens.
void log_error(const char* ident, std::string_view text);

}  // namespace dos
