// list: today's messages of the host BBS that concern one user.
// Started by the host BBS as: list CALL-SUFFIX ANY FLAGS USER-INDEX

#include <ctime>
#include <new>

#include "files/text_rules.h"
#include "files/user_list.h"
#include "run/config.h"
#include "run/run_state.h"
#include "run/scan.h"

namespace {

void print_banner(RunState& rs) {
  rs.console.put("\r\n");
  rs.console.put(" LIST " LIST_VERSION " - today's messages for the user of the Quendel BBS\r\n");
  rs.console.put(" Usage: LIST <call-suffix> <any text> <flags> <user record>\r\n");
  rs.console.put(std::string(36, '\xCD') + "\r\n\a");
}

void run(RunState& rs, int arglengte, char** argstring) {
  if (arglengte < 5) {
    print_banner(rs);
    return;
  }
  std::time_t t = std::time(nullptr);
  rs.date2 = dos::date_key(t);
  rs.today = dos::local_day(t);

  if (!take_CALL(rs, argstring[1])) {
    print_error(rs, "The call (the text before the last '-') must be 1 to 9 letters, digits or '-'.");
    return;
  }
  if (text_number(argstring[3]) & 0x100) rs.readALL = 1;
  rs.record_inf = text_number(argstring[4]);

  if (!readCONFIG(rs)) return;
  if (!scan_TODAY(rs).ok()) {
    print_error(rs, "Couldn't read file '%s'.", rs.fileMESS.c_str());
    return;
  }
  rs.IN.close();
  rs.group_set.reset();  // the lookups are over; the rewrite needs only the groups
  print_closing_line(rs);
  if (rs.upd_REC != rs.last_REC && !write_CALL(rs.user_file, rs.last_REC, rs.SELECTED).ok())
    print_write_error(rs, user_list_path(rs.dirLIST, rs.CALL));
}

}  // namespace

int main(int arglengte, char** argstring) {
  RunState rs;
  try {
    run(rs, arglengte, argstring);
  } catch (const std::bad_alloc&) {
    // A new user list file is put in place only once it is whole, so nothing is half written.
    rs.console.flush();
    print_error(rs, "Out of memory.");
  }
  rs.console.flush();
  return 0;
}
