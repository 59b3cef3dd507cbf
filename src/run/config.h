// LIST.CFG and the command line: where the files are, who the user is.
#pragma once

#include <string>
#include <string_view>

#include "dos/status.h"

/// What LIST.CFG says; values are upper-cased, as the file is read.
struct Config {
  std::string list_dir;    ///< LISTDIR: the list directory, which holds the user list files
  std::string system_dir;  ///< SYSTEMDIR: the host BBS's system directory
  std::string charset;     ///< CHARSET: the terminals' character set, empty for code page 437
  std::string since;       ///< SINCE: TODAY (also when empty) or LASTRUN: which messages are new
  std::string max_days;    ///< MAXDAYS: how many days back a LASTRUN listing looks, empty for 7

  /// The DOS path of the host BBS's user file.
  std::string inf_path() const { return system_dir + "\\INF.SYS"; }
  /// The DOS path of the host BBS's message directory.
  std::string dirmes_path() const { return system_dir + "\\DIRMES.SYS"; }
};

/// The value of MAXDAYS: a decimal number from 1 to 366 (7 when not given);
/// false for anything else.
bool parse_max_days(const std::string& text, int& days);

/// Reads LIST.CFG from the current directory into `config`.
dos::Status read_list_cfg(Config& config);
