// What list and the TCP front that starts it agree on: the longest of their
// waits, and how a run of list ended, as its exit status tells the front
// (which sets LIST_STALL); every other start gets 0, as the BBS expects.
#pragma once

namespace dos {

/// The most seconds of LIST_STALL, and of the front's limits: a day; no caller holds a process longer.
inline constexpr int kLongestWait = 86400;

enum class FrontStatus : int {
  kListed = 0,       ///< the run went to its end: whatever it printed reached the kernel
  kStalled = 3,      ///< the caller took no byte of the output for the stall limit
  kCallerLeft = 4,   ///< the output could not be written: the caller went during the listing
  kRefused = 5,      ///< the call typed is no call
  kFailed = 6,       ///< an error was printed and logged (a file missing or unreadable, a bad LIST.CFG)
  kStartFailed = 7,  ///< start-list could not start list (no BBS directory, no program); the script says 7 itself
};

}  // namespace dos
