// The scan for today's run of messages, and the closing line.
#pragma once

#include "dos/dos.h"
#include "run/run_state.h"

/// Walks the message directory from its newest record towards record 1 and
/// hands every record of today's run to show_MESS. kReadFailed when a read
/// failed: the rows listed so far stand, and the run must not go on.
dos::Status scan_TODAY(RunState& rs);

/// Prints the closing line: the user's name when nothing was listed, else the count.
void print_closing_line(RunState& rs);
