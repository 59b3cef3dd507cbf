// How a run of list ended, as its exit status tells the TCP front that
// started it (the front sets LIST_STALL); every other start gets 0, as the
// BBS expects.
#pragma once

namespace dos {

enum class FrontStatus : int {
  kListed = 0,   ///< the run went to its end: whatever it printed reached the kernel
  kStalled = 3,  ///< the caller took no byte of the output for the stall limit
};

}  // namespace dos
