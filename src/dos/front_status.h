// How a run of list ended, as its exit status tells the TCP front that
// started it (the front sets LIST_STALL); every other start gets 0, as the
// BBS expects.
#pragma once

namespace dos {

enum class FrontStatus : int {
  kListed = 0,       ///< the run went to its end: whatever it printed reached the kernel
  kStalled = 3,      ///< the caller took no byte of the output for the stall limit
  kCallerLeft = 4,   ///< the output could not be written: the caller went during the listing
  kRefused = 5,      ///< the call typed is no call
  kFailed = 6,       ///< an error was printed and logged (a file missing or unreadable, a bad LIST.CFG)
  kStartFailed = 7,  ///< start-list could not start list (no BBS directory, no program)
};

}  // namespace dos
