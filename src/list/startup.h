// The start-up loading, a step at a time: each step prints its own error
// and answers false when the run cannot go on.
#pragma once

#include "list/run_state.h"

namespace list {

/// LIST.CFG read and its keys checked; the console takes the charset.
bool load_config(RunState& run);

/// The call taken from the first argument is one: checked after LIST.CFG, so
/// that its message comes in the terminal's charset.
bool check_call(RunState& run);

/// The list directory exists afterwards (made when missing).
bool ready_list_dir(RunState& run);

/// The message directory open for the scan, its header read and then its
/// records counted.
bool open_message_dir(RunState& run);

/// The user list file's number and groups (no file: none).
bool load_user_list(RunState& run);

/// The user's name from INF.SYS.
bool load_user_name(RunState& run);

/// The BBS's last message number, as the open read it from the message
/// directory's header record, and the number line the run leaves: that
/// number, or under SINCE: LASTRUN one that never runs ahead of the records.
/// A failed read is reported here.
bool read_last_number(RunState& run);

}  // namespace list
