// The start-up loading: LIST.CFG, the list directory and the files it needs.
#pragma once

#include <string_view>

#include "dos/dos.h"
#include "run/run_state.h"

/// Takes CALL from the first argument: the text before its last "-" (all of it
/// without one), upper-cased. False unless it is 1 to 9 of A-Z, 0-9 and "-":
/// the call names the user list file.
bool take_CALL(RunState& rs, std::string_view first);

/// Reads LIST.CFG from the current directory into dirLIST, dirSYSTEM and CHARSET.
dos::Status read_LIST_CFG(RunState& rs);

/// Runs the start-up loading. False when a step failed: its message has
/// been printed and the run is over.
bool readCONFIG(RunState& rs);
