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
#include "list/report.h"
#include "list/run_state.h"
#include "list/scan.h"
#include "list/startup.h"

namespace {

// Before LIST.CFG is read, so in the default texts.
void print_banner(RunState& rs) {
  rs.console.putf("\r\n LIST " LIST_VERSION " - %s\r\n", rs.texts().banner_title);
  rs.console.putf(" %s\r\n", rs.texts().banner_usage);
  rs.console.put(std::string(36, cp437::kDoubleRule) + "\r\n\a");
}

// From the command line the call (left empty when it is none, so that no
// log line shows it as one), the ReadALL bit (0x100 of the flag word) and
// the user's record index.
void take_arguments(RunState& rs, char* const* argv) {
  if (!parse_call(argv[1], rs.call)) {
    rs.call.clear();
    rs.rejected_call = argv[1];
  }
  rs.read_all = (text_number(argv[3]) & 0x100) != 0;
  rs.user_index = text_number(argv[4]);
}

// What the TCP front that started list says (it sets both for every start):
// how long a caller who takes no output is waited for, and whether the call
// was typed by a caller whom nobody checked.
void take_front_settings(RunState& rs) {
  const char* untrusted = std::getenv("LIST_UNTRUSTED");
  rs.call_unchecked = untrusted != nullptr && *untrusted != '\0';
  const char* stall = std::getenv("LIST_STALL");
  if (stall == nullptr || *stall == '\0') return;
  rs.started_by_front = true;
  int seconds = 0;
  if (parse_number(stall, 1, 86400, seconds))
    rs.console.set_stall_limit(seconds);
  else
    log_for_sysop(rs, "LIST_STALL '" + std::string(stall).substr(0, 64) +
                          "' is no number of seconds from 1 to 86400: a caller who stops reading is waited for.");
}

// Today from the clock, in the BBS's time zone; a TZ that names a FIFO or a
// device is not handed to the C library, whose read of it could hang.
void take_clock(RunState& rs) {
  if (std::string named = dos::tz_file_not_regular(); !named.empty()) {
    setenv("TZ", "UTC0", 1);
    log_for_sysop(rs, "TZ names '" + named + "', which is not a regular file: the run uses UTC.");
  }
  std::time_t now = dos::host().now();
  rs.today_key = dos::date_key(now);
  rs.today = dos::local_day(now);
}

// The user list file's number line moved to the one the run leaves, once the
// listing has reached the user, for a file that has a number line to move,
// when the message directory did not change under the run.
void rewrite_if_seen(RunState& rs) {
  rs.console.flush();
  if (rs.console.failed() || rs.call_unchecked || !message_dir_unchanged(rs) ||
      rs.user_list_number == rs.next_number_line)
    return;
  if (!rs.user_list_rewritable) {
    log_for_sysop(rs, "the first line of '" + dos::absolute(rs.user_list_file.host) +
                          "' holds no number: the file was left as it is");
    return;
  }
  dos::Replaced replaced;
  dos::Status s = rewrite_user_list(rs.user_list_file, rs.next_number_line, rs.groups, &replaced);
  log_replace_notes(rs, rs.user_list_file.host, replaced);
  if (!s.ok()) print_write_error(rs, user_list_path(rs.config.list_dir, rs.call), s);
}

// How the run ended, for the front that started it: the output's fate first.
dos::FrontStatus front_status(const RunState& rs) {
  if (rs.console.failed() == ETIMEDOUT) return dos::FrontStatus::kStalled;
  if (rs.console.failed() != 0) return dos::FrontStatus::kCallerLeft;
  if (rs.refused_call) return dos::FrontStatus::kRefused;
  if (rs.error_printed) return dos::FrontStatus::kFailed;
  return dos::FrontStatus::kListed;
}

void run(RunState& rs, int argc, char* const* argv) {
  if (argc < 5) return print_banner(rs);
  take_arguments(rs, argv);
  take_front_settings(rs);
  take_clock(rs);
  if (!load_config(rs) || !check_call(rs) || !ready_list_dir(rs) || !open_message_dir(rs) ||
      !load_user_files(rs) || !read_last_number(rs))
    return;
  if (dos::Status s = scan_messages(rs); !s.ok()) {
    print_file_error(rs, &ErrorTexts::cannot_read, rs.config.dirmes_path(), s);
    return;
  }
  rs.group_set.reset();  // the lookups are over; the rewrite needs only the groups
  print_closing_line(rs);
  rewrite_if_seen(rs);  // the message directory stays open until then, to be measured again
  rs.messages.close();
}

}  // namespace

int list_run(dos::Host& host, int output_fd, int argc, char* const* argv) {
  dos::HostScope on(host);
  RunState rs(output_fd);
  // A telnet server that starts list (the TCP front does) says so: a data byte 0xFF goes out as IAC IAC.
  const char* telnet = std::getenv("LIST_TELNET");
  rs.console.set_telnet(telnet != nullptr && *telnet != '\0');
  try {
    run(rs, argc, argv);
  } catch (const std::bad_alloc&) {
    // A new user list file is put in place only once it is whole, so nothing is half written.
    rs.console.flush();
    print_error(rs, &ErrorTexts::out_of_memory);
  }
  rs.console.flush();
  return rs.started_by_front ? int(front_status(rs)) : 0;
}
