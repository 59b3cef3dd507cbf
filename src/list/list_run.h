// One whole run of list, callable in process: main() runs it on the real
// host and standard output, a test on a fake host and an output of its own.
#pragma once

#include "dos/host.h"

namespace list {

/// Runs list with `argv` (as main has them) on `host`, its listing written to
/// `output_fd`: the exit status the run ends with. The process's own steps
/// (its signals, its exit) are the caller's.
int list_run(dos::Host& host, int output_fd, int argc, char* const* argv);

}  // namespace list
