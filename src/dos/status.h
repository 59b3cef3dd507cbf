// What a lookup, an open or a read of the platform layer found. Failures are
// values: the host's errno travels with them to the one place that reports it.
#pragma once

namespace dos {

/// What a lookup, an open or a read found.
struct Status {
  enum Kind {
    kOk,          ///< found, opened, read
    kAbsent,      ///< no such entry (ENOENT, ENOTDIR); never the end of a file's data
    kEnded,       ///< a read reached the end of the data: the file is there and holds no more
    kNotRegular,  ///< there, but not a regular file once links are followed
    kFailed,      ///< a lookup, stat or open failed
    kReadFailed,  ///< a read failed after a good open
  };
  Kind kind = kOk;
  int error = 0;  ///< the host's errno, where the host gave one

  bool ok() const { return kind == kOk; }
  /// The answer for a failed host call: absent for ENOENT and ENOTDIR, else failed.
  static Status from_errno(int e);
};

}  // namespace dos
