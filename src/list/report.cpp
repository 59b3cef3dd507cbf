/*
 * Tells two readers what went wrong in a run: the user on the console, in the run's language, and
 * the sysop in the log, in English. print_error and print_file_error build both texts and hand
 * them to print_error_logging, while print_write_error prints and logs by itself. The log lines
 * all go out through log_for_sysop, and log_replace_notes uses nothing else, so its notes do not
 * reach the user.
 */
#include "list/report.h"

#include <cstdio>
#include <new>

#include "dos/cp437.h"
#include "dos/paths.h"
#include "dos/syslog.h"
#include "listing/listing.h"

namespace list {

// The sysop sees the errors the users see, with whose run it was.
void log_for_sysop(const RunState& run, const std::string& text) {
  // The out-of-memory report of list_run comes through here too, and a second bad_alloc from
  // inside its handler would leave list_run without an exit status.
  try {
    std::string line = "call ";
    // A run without an accepted call is logged as "-", and a long call is cut to 64 characters.
    line += run.call.empty() ? "-" : run.call.substr(0, 64);
    line += ": ";
    line += text;
    dos::log_error("list", line);
  } catch (const std::bad_alloc&) {
    // Best effort: the user has the message already.
  }
}

void print_error(RunState& run, ErrorText which) {
  // One member pointer picks the same message from both languages, so the screen and the log
  // cannot name different errors.
  print_error_logging(run, run.texts().errors.*which, listing::kEnglishErrors.*which);
}

void print_error_logging(RunState& run, const std::string& text, const std::string& log_text) {
  // front_status answers kFailed from this flag, unless the output itself failed or the call was
  // refused.
  run.error_printed = true;
  // Paths and values from LIST.CFG are shown as the rows show texts.
  run.console.putf("\r\n %c%s%s\r\n", cp437::kBlackSquare, run.texts().errors.lead, listing::shown(text).c_str());
  log_for_sysop(run, log_text);
}

namespace {

// " (open /abs/host/path: No such file or directory)": what failed, where and
// why, as the failure carries them, for the log.
std::string what_where_why(const dos::Status& s) {
  std::string out = " (";
  if (s.op != nullptr) out += s.op;
  if (s.op != nullptr && !s.path.empty()) out += ' ';
  if (!s.path.empty()) out += dos::absolute(s.path);
  out += ": ";
  out += s.cause();
  out += ')';
  return out;
}

}  // namespace

std::string error_text(const listing::ErrorTexts& errors, ErrorText which, const std::string& value) {
  char text[512];
  // The chosen text is itself the format, so it must take exactly one string; a result beyond 511
  // characters is cut.
  snprintf(text, sizeof text, errors.*which, value.c_str());
  return text;
}

void print_file_error(RunState& run, ErrorText which, const std::string& dos_path, const dos::Status& s) {
  print_error_logging(run, error_text(run.texts().errors, which, dos_path),
                      error_text(listing::kEnglishErrors, which, dos_path) + what_where_why(s));
}

void print_write_error(RunState& run, const std::string& dos_path, const dos::Status& s) {
  run.error_printed = true;
  const listing::ErrorTexts& errors = run.texts().errors;
  // Only the path goes through listing::shown here, not the whole text as in print_error_logging,
  // and the line ends with a bell.
  run.console.putf("\r\n %c%s%s\r\n\a", cp437::kBlackSquare, errors.lead,
                   error_text(errors, &listing::ErrorTexts::cannot_write, listing::shown(dos_path)).c_str());
  log_for_sysop(run,
                error_text(listing::kEnglishErrors, &listing::ErrorTexts::cannot_write, dos_path) + what_where_why(s));
}

void log_replace_notes(const RunState& run, const std::string& host_path, const dos::Replaced& replaced) {
  const std::string file = dos::absolute(host_path);
  // The three checks below do not exclude each other, so one rewrite can log several lines.
  for (const dos::Obstacle& o : replaced.obstacles) {
    std::string line(1, '\'');
    line += dos::absolute(o.path);
    line += "' is in the way of the rewrite of '" + file + "': " + o.what + ", no temporary of list; left as it is.";
    log_for_sysop(run, line);
  }
  if (!replaced.gave_way_to.empty()) {
    std::string line = "The rewrite of '" + file + "' gave way to another run for the same call, which holds '";
    line += dos::absolute(replaced.gave_way_to) +
            "': the number line stays as that run leaves it, so the next run "
            "may show these rows again.";
    log_for_sysop(run, line);
  }
  if (!replaced.unsynced.ok()) {
    std::string line(1, '\'');
    line += file + "' was rewritten, but the sync of its directory failed" + what_where_why(replaced.unsynced) +
            ": the new file is in place, though a crash of the machine soon after may bring back the old one.";
    log_for_sysop(run, line);
  }
}

}  // namespace list
