// The scan of the message directory for what is to be listed.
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

}  // namespace list
