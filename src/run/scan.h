// The scan for today's run of messages, and the closing line.
#pragma once

#include "run/run_state.h"

/// Walks the message directory from its newest record towards record 1 and
/// hands every record of today's run to show_MESS.
void scan_TODAY(RunState& rs);

/// Prints the closing line: the user's name when nothing was listed, else the count.
void print_closing_line(RunState& rs);
