// The front's one setting, the seconds a caller has to type the call: from
// the environment, or from the package's settings file, the shell file of
// NAME=value lines that start-list reads too.
#pragma once

#include <string>
#include <string_view>

/// The time limit, and why a setting that was given was not taken.
struct TimeLimit {
  static constexpr int kDefault = 60;
  static constexpr int kLongest = 86400;  ///< a day: no caller holds a process longer
  int seconds = kDefault;
  std::string refused;  ///< for the sysop's log; empty when nothing was refused
};

/// `text` as whole seconds from 1 to TimeLimit::kLongest; false for anything else.
bool parse_seconds(std::string_view text, int& seconds);

/// The value that the last line setting `name` in a settings file's text
/// gives it, as the shell reads a plain assignment: blanks and "export "
/// before the name, the value in quotes or up to a blank. False when no line
/// sets it; nothing is expanded.
bool setting_value(std::string_view text, std::string_view name, std::string& value);

/// The limit from LIST_TCP_TIMEOUT (`from_environment`, null or empty when
/// unset), else from TCP_TIMEOUT in the settings file at `settings_path`
/// (a missing file sets nothing), else the default.
TimeLimit time_limit(const char* from_environment, const std::string& settings_path);

/// The settings file of the install that holds the front at `program` (its
/// path as it was started), with `libexec` and `sysconf` the install's
/// folders as configured (relative to its prefix, or absolute): below /etc
/// for the prefix /usr, below /etc/opt/NAME for /opt/NAME, else below
/// PREFIX/etc, as the install writes it into start-list. The package's
/// /etc/default/quendel-list for a program outside such a folder.
std::string installed_settings(std::string_view program, std::string_view libexec, std::string_view sysconf);
