// The scan for today's run of messages, and the closing line.
#pragma once

#include "dos/status.h"
#include "run/run_state.h"

/// Walks the message directory from its newest record towards record 1 and
/// lists every record of today's run that concerns the user. kReadFailed
/// when a read failed: the rows listed so far stand, and the run must not go on.
dos::Status scan_todays_run(RunState& rs);

/// Prints the closing line: the user's name when nothing was listed, else the count.
void print_closing_line(RunState& rs);
