// The closing line after the listing: the count of its rows, or the user's name when it has none.
#pragma once

#include "list/run_state.h"

namespace list {

/// Prints the closing line: the user's name when nothing was listed, else the count.
void print_closing_line(RunState& run);

}  // namespace list
