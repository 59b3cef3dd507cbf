// The system log, where the sysop sees the errors that the users see.
#pragma once

#include <string_view>

namespace dos {

/// Sends `text` to the system log (/dev/log) as an error of `ident`, facility
/// user, as plain ASCII (other bytes as '?'). Best effort: it never blocks,
/// and where there is no log socket nothing happens.
void log_error(const char* ident, std::string_view text);

}  // namespace dos
