// The user list file: one DOS text file per call in the list directory. Its
// first line holds the BBS's last message number at the last rewrite, each
// further line one LC group of the user.
#pragma once

#include <string>

#include "run/run_state.h"

/// The DOS path of the user's list file: LISTDIR\CALL.
std::string user_list_path(const RunState& rs);

/// Loads upd_REC, SELECTED, tot_SELEC and mode_7PLUS; a missing file is no
/// file, silently.
void load_user_list(RunState& rs);

/// The user list file in its normal form: the number line from last_REC, then
/// one line per LC group.
std::string user_list_text(const RunState& rs);

/// Replaces the user list file by its normal form; on failure the old file is
/// kept and the error is printed.
void write_CALL(RunState& rs);
