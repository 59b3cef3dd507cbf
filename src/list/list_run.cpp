// One whole run of list, from its arguments to the rewrite, on a host and an output.

#include "list/list_run.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <new>
#include <string>

#include "dos/clock.h"
#include "dos/cp437.h"
#include "dos/front_status.h"
#include "dos/paths.h"
#include "files/text_rules.h"
#include "files/user_list.h"
#include "list/changed_file.h"
#include "list/closing_line.h"
#include "list/report.h"
#include "list/run_state.h"
#include "list/scan.h"
#include "list/startup.h"

namespace list {

namespace {

// Before LIST.CFG is read, so in the default texts.
void print_banner(RunState& run) {
  run.console.putf("\r\n LIST " LIST_VERSION " - %s\r\n", run.texts().banner_title);
  run.console.putf(" %s\r\n", run.texts().banner_usage);
  run.console.put(std::string(36, cp437::kDoubleRule) + "\r\n\a");
}

// From the command line the call (left empty when it is none, so that no
// log line shows it as one), the ReadALL bit (0x100 of the flag word) and
// the user's record index.
void take_arguments(RunState& run, char* const* argv) {
  if (!files::parse_call(argv[1], run.call)) {
    run.call.clear();
    run.rejected_call = argv[1];
  }
  run.read_all = (files::text_number(argv[3]) & 0x100) != 0;
  run.user_index = files::text_number(argv[4]);
}

// What the TCP front that started list says (it sets both for every start):
// how long a caller who takes no output is waited for, and whether the call
// was typed by a caller whom nobody checked.
void take_front_settings(RunState& run) {
  const char* untrusted = std::getenv("LIST_UNTRUSTED");
  run.call_unchecked = untrusted != nullptr && *untrusted != '\0';
  const char* stall = std::getenv("LIST_STALL");
  if (stall == nullptr || *stall == '\0') return;
  run.started_by_front = true;
  int seconds = 0;
  if (files::parse_number(stall, 1, dos::kLongestWait, seconds)) run.console.set_stall_limit(seconds);
  else
    log_for_sysop(run, "LIST_STALL '" + std::string(stall).substr(0, 64) + "' is no number of seconds from 1 to " +
                           std::to_string(dos::kLongestWait) + ": a caller who stops reading is waited for.");
}

// Today from the clock, in the BBS's time zone; a TZ that names a FIFO or a
// device is not handed to the C library, whose read of it could hang.
void take_clock(RunState& run) {
  if (std::string named = dos::tz_file_not_regular(); !named.empty()) {
    setenv("TZ", "UTC0", 1);
    log_for_sysop(run, "TZ names '" + named + "', which is not a regular file: the run uses UTC.");
  }
  std::time_t now = dos::host().now();
  run.today_key = dos::date_key(now);
  run.today = dos::local_day(now);
}

// The user list file's number line moved to the one the run leaves, once the
// listing has reached the user, for a file that has a number line to move,
// when the message directory did not change under the run.
void rewrite_if_seen(RunState& run) {
  run.console.flush();
  if (run.console.failed() || run.call_unchecked || !message_dir_unchanged(run) ||
      run.user_list_number == run.next_number_line)
    return;
  if (!run.user_list_rewritable) {
    log_for_sysop(run, "the first line of '" + dos::absolute(run.user_list_file.host) +
                           "' holds no number: the file was left as it is");
    return;
  }
  dos::Replaced replaced;
  dos::Status s = files::rewrite_user_list(run.user_list_file, run.next_number_line, run.groups, &replaced);
  log_replace_notes(run, run.user_list_file.host, replaced);
  if (!s.ok()) print_write_error(run, files::user_list_path(run.config.list_dir, run.call), s);
}

// How the run ended, for the front that started it: the output's fate first.
dos::FrontStatus front_status(const RunState& run) {
  if (run.console.failed() == ETIMEDOUT) return dos::FrontStatus::kStalled;
  if (run.console.failed() != 0) return dos::FrontStatus::kCallerLeft;
  if (run.refused_call) return dos::FrontStatus::kRefused;
  if (run.error_printed) return dos::FrontStatus::kFailed;
  return dos::FrontStatus::kListed;
}

void run_steps(RunState& run, int argc, char* const* argv) {
  if (argc < 5) return print_banner(run);
  take_arguments(run, argv);
  take_front_settings(run);
  take_clock(run);
  if (!load_config(run) || !check_call(run) || !ready_list_dir(run) || !open_message_dir(run) || !load_user_list(run) ||
      !load_user_name(run) || !read_last_number(run))
    return;
  if (dos::Status s = scan_messages(run); !s.ok()) {
    print_file_error(run, &listing::ErrorTexts::cannot_read, run.config.dirmes_path(), s);
    return;
  }
  run.group_set.reset();  // the lookups are over; the rewrite needs only the groups
  print_closing_line(run);
  rewrite_if_seen(run);  // the message directory stays open until then, to be measured again
  run.messages.close();
}

}  // namespace

int list_run(dos::Host& host, int output_fd, int argc, char* const* argv) {
  dos::HostScope on(host);
  RunState run(output_fd);
  // A telnet server that starts list (the TCP front does) says so: a data byte 0xFF goes out as IAC IAC.
  const char* telnet = std::getenv("LIST_TELNET");
  run.console.set_telnet(telnet != nullptr && *telnet != '\0');
  try {
    run_steps(run, argc, argv);
  } catch (const std::bad_alloc&) {
    // A new user list file is put in place only once it is whole, so nothing is half written.
    run.console.flush();
    print_error(run, &listing::ErrorTexts::out_of_memory);
  }
  run.console.flush();
  return run.started_by_front ? int(front_status(run)) : 0;
}

}  // namespace list
