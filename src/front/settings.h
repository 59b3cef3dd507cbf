// The front's settings: the seconds a caller has to type the call, the
// seconds a caller who takes no output is waited for, and whether a typed
// call is trusted. From the environment, or from the package's settings
// file of NAME=value lines, which start-list reads too.
#pragma once

#include <string>
#include <string_view>

#include "dos/front_status.h"

namespace front {

/// A setting of seconds: its line in the settings file, the variable of the
/// environment that wins over it, and its value when neither sets one.
struct SecondsSetting {
  const char* name;
  const char* variable;
  int fallback;
};
/// The seconds a caller has to type the call.
inline constexpr SecondsSetting kTypingTime = {"TCP_TIMEOUT", "LIST_TCP_TIMEOUT", 60};
/// The seconds in which a caller who takes no byte of the listing is let go.
inline constexpr SecondsSetting kStallTime = {"TCP_STALL", "LIST_TCP_STALL", 300};

/// A time limit, and why a setting that was given was not taken.
struct TimeLimit {
  static constexpr int kLongest = dos::kLongestWait;
  int seconds = 0;
  std::string refused;  ///< for the sysop's log; empty when nothing was refused
};

/// `text` as whole seconds from 1 to TimeLimit::kLongest; false for anything else.
bool parse_seconds(std::string_view text, int& seconds);

/// The value that the last line setting `name` in a settings file's text
/// gives it, the file's grammar (start-list's too): blanks and "export "
/// before the name, the value in quotes or up to a blank, then only blanks
/// and a # comment. False when no line sets it; a line that the grammar does
/// not take sets nothing, and nothing is expanded.
bool setting_value(std::string_view text, std::string_view name, std::string& value);

/// The settings file's text: empty when there is none. When it cannot be
/// read, `refused` says so for the log, and the text is empty.
std::string settings_text(const std::string& settings_path, std::string& refused);

/// The limit from the environment's value of the setting's variable
/// (`from_environment`, null or empty when unset), else from its line in
/// `text` (the settings file at `settings_path`), else the fallback.
TimeLimit time_limit(const SecondsSetting& setting, const char* from_environment, std::string_view text,
                     const std::string& settings_path);

/// TCP_TRUSTED in `text` (the settings file at `settings_path`): true for
/// "yes"; "no", an empty value or no line give false, and anything else
/// false too, with `refused` saying so for the log.
bool trusted_callers(std::string_view text, const std::string& settings_path, std::string& refused);

/// The settings file of the install that holds the front at `program` (its
/// path as it was started), with `libexec` and `sysconf` the install's
/// folders as configured (relative to its prefix, or absolute): below /etc
/// for the prefix /usr, below /etc/opt/NAME for /opt/NAME, else below
/// PREFIX/etc, as the install writes it into start-list. The package's
/// /etc/default/quendel-list for a program outside such a folder.
std::string installed_settings(std::string_view program, std::string_view libexec, std::string_view sysconf);

}  // namespace front
