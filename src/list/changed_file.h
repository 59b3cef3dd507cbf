// The check that the message directory did not change under the run, which
// the number line's move waits for.
#pragma once

#include "list/run_state.h"

namespace list {

/// True when the message directory did not change under the run: no read of
/// the scan ended before the records counted, and the still open file's
/// length is the one the count came from. Only then may the number line move:
/// a message counted in a header moved meanwhile may lie beyond the records
/// read. A shortened file, or a length that cannot be taken, is logged.
bool message_dir_unchanged(RunState& run);

}  // namespace list
