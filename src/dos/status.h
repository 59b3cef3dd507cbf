// What a lookup, an open or a read of the platform layer found. Failures are
// values: the host call that failed, its path and its errno travel with them
// to the one place that reports it.
#pragma once

#include <string>
#include <utility>

namespace dos {

/// What a lookup, an open or a read found.
struct Status {
  enum Kind {
    kOk,          ///< found, opened, read
    kAbsent,      ///< no such entry (ENOENT, ENOTDIR); never the end of a file's data
    kEnded,       ///< a read reached the end of the data: the file is there and holds no more
    kNotRegular,  ///< there, but not a regular file once links are followed
    kReadOnly,    ///< there, but without any write bit: read-only, as on DOS, so not for update or replace
    kFailed,      ///< a lookup, stat or open failed
    kReadFailed,  ///< a read failed after a good open
  };
  Status() = default;
  Status(Kind k, int e, const char* failed_op = nullptr, std::string failed_path = {})
      : kind(k), error(e), op(failed_op), path(std::move(failed_path)) {}

  Kind kind = kOk;
  int error = 0;             ///< the host's errno, where the host gave one
  const char* op = nullptr;  ///< what failed: the host call ("open", "read", "rename", ...) or "lookup"
  std::string path;          ///< the host path it failed at; empty while all went well

  bool ok() const { return kind == kOk; }
  /// Why it failed, in the host's words: "No such file or directory", "not a regular file".
  const char* cause() const;
  /// The answer for a failed host call: absent for ENOENT and ENOTDIR, else failed.
  static Status from_errno(int e, const char* op, std::string path);
};

}  // namespace dos
