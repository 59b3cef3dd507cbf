// The start-up loading: LIST.CFG, the list directory and the files it needs.
#pragma once

#include "run/run_state.h"

/// Reads LIST.CFG from the current directory into dirLIST and dirSYSTEM;
/// false when it cannot be opened.
bool read_LIST_CFG(RunState& rs);

/// Runs the start-up loading. False when a step failed: its message has
/// been printed and the run is over.
bool readCONFIG(RunState& rs);
