// Errors as the user and the sysop see them: on the console in the house
// form, and in the system log with whose run it was.
#pragma once

#include <string>

#include "dos/replace.h"
#include "dos/status.h"
#include "list/run_state.h"

namespace list {

/// One of the errors' texts.
using ErrorText = const char* listing::ErrorTexts::*;

/// The error `which` of `errors` with its one "%s" filled with `value`.
std::string error_text(const listing::ErrorTexts& errors, ErrorText which, const std::string& value);

/// The house form of the error `which`, one without values: "\r\n \xFE"
/// "Error: " text "\r\n" in the run's texts, also sent to the system log
/// (in English) with the call, for the sysop.
void print_error(RunState& run, ErrorText which);

/// The house form of an error message with `text`, while the system log is
/// sent `log_text` in its place.
void print_error_logging(RunState& run, const std::string& text, const std::string& log_text);

/// Sends a line to the system log alone, with the call, for the sysop.
void log_for_sysop(const RunState& run, const std::string& text);

/// As print_error for a failure of the file at `dos_path` (the text's one
/// "%s"): the system log also gets what failed, at which absolute host path,
/// and the cause in the host's words, as `s` carries them, so a sysop with
/// several BBSs knows which.
void print_file_error(RunState& run, ErrorText which, const std::string& dos_path, const dos::Status& s);

/// The user list file's error, after the closing line: the house form with a
/// BEL; the system log gets what failed, where and why, as print_file_error's.
void print_write_error(RunState& run, const std::string& dos_path, const dos::Status& s);

/// What a rewrite of the file at `host_path` went round, or what failed once its
/// new file was in place (no error for the user): for the sysop's log.
void log_replace_notes(const RunState& run, const std::string& host_path, const dos::Replaced& replaced);

}  // namespace list
