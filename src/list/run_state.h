// The state of one run: what the start-up loading found, what the scan and
// the listing need, and what the closing line and the rewrite report.
#pragma once

#include <cstdint>
#include <string>

#include "dos/clock.h"
#include "dos/file_io.h"
#include "files/message_dir.h"
#include "list/config.h"
#include "listing/listing.h"

namespace list {

/// The listing's part (the user, the groups, the rows and the console) comes
/// from ListingState.
struct RunState : listing::ListingState {
  Config config;              ///< LIST.CFG
  std::string user_name;      ///< the user's name from INF.SYS, at most 18 characters
  int32_t user_index = 0;     ///< the user's record index in INF.SYS
  std::string rejected_call;  ///< the first argument, when it holds no call
  /// The call was typed at a TCP front that trusts no caller (LIST_UNTRUSTED):
  /// the run lists, but creates and rewrites nothing in the list directory.
  bool call_unchecked = false;
  bool started_by_front = false;  ///< LIST_STALL is set: the exit status tells the front how the run ended
  bool refused_call = false;      ///< the call was refused
  bool error_printed = false;     ///< an error message was printed

  int32_t user_list_number = 0;      ///< the user list file's number line
  bool user_list_rewritable = true;  ///< false for a file whose first line holds no number
  dos::FileId user_list_file;        ///< the user list file as it was read, for the rewrite

  int32_t bbs_last_number = 0;  ///< the BBS's last message number, from the header record
  /// The number line that a run whose listing reached the user leaves (the
  /// file is rewritten only when it differs from the one read).
  int32_t next_number_line = 0;
  int64_t record_count = 0;         ///< the records of the message directory when it was opened
  bool messages_shortened = false;  ///< a read of the scan found fewer records than counted
  files::MessageDir messages;       ///< the message directory, open for the scan
  dos::Day today;                   ///< the times of today's local date

  explicit RunState(int console_fd = 1) : listing::ListingState(console_fd) {}
};

}  // namespace list
