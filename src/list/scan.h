// The scan of the message directory for what is to be listed, and the
// closing line.
#pragma once

#include "dos/status.h"
#include "list/run_state.h"

namespace list {

/// Walks the message directory from its newest record towards record 1 and
/// lists every record of today's run that concerns the user. kReadFailed
/// when a read failed: the rows listed so far stand, and the run must not go on.
dos::Status scan_todays_run(RunState& run);

/// As scan_todays_run, for the records newer than the user list file's
/// number and dated in the last max_days days (or later): the listing of
/// SINCE: LASTRUN.
dos::Status scan_since_last_run(RunState& run);

/// The scan the run asks for: since the last run when LIST.CFG says so and
/// the user list file's number is one the BBS gave (above 0, at most its last
/// number); else today's run.
dos::Status scan_messages(RunState& run);

/// True when the message directory did not change under the run: no read of
/// the scan ended before the records counted, and the still open file's
/// length is the one the count came from. Only then may the number line move:
/// a message counted in a header moved meanwhile may lie beyond the records
/// read. A shortened file, or a length that cannot be taken, is logged.
bool message_dir_unchanged(RunState& run);

/// Prints the closing line: the user's name when nothing was listed, else the count.
void print_closing_line(RunState& run);

}  // namespace list
