// The scan of the message directory for what is to be listed, and the
// closing line.
#pragma once

#include "dos/status.h"
#include "run/run_state.h"

/// Walks the message directory from its newest record towards record 1 and
/// lists every record of today's run that concerns the user. kReadFailed
/// when a read failed: the rows listed so far stand, and the run must not go on.
dos::Status scan_todays_run(RunState& rs);

/// As scan_todays_run, for the records newer than the user list file's
/// number and dated in the last max_days days (or later): the listing of
/// SINCE: LASTRUN.
dos::Status scan_since_last_run(RunState& rs);

/// The scan the run asks for: since the last run when LIST.CFG says so and
/// the user list file's number is one the BBS gave (above 0, at most its last
/// number); else today's run.
dos::Status scan_messages(RunState& rs);

/// Prints the closing line: the user's name when nothing was listed, else the count.
void print_closing_line(RunState& rs);
