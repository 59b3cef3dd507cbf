// The host calls that several parts of the platform layer make the same way:
// errno as a Status, an open that takes only regular files, a write that
// goes on until all is written.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "dos/status.h"

namespace dos {

/// Whether a failed host call's errno says that no such entry is there (ENOENT, ENOTDIR).
inline bool names_absence(int e) { return e == ENOENT || e == ENOTDIR; }

/// errno after a failed host call `op` at `path`, as a Status.
Status errno_status(const char* op, const std::string& path);

/// Opens a host path for reading without blocking; only a regular file is
/// opened, as nothing else can be read to an end (kNotRegular, closed).
Status open_regular(const std::string& host, int& fd, struct stat& st);

/// True when no one may write the file: DOS's read-only attribute.
inline bool no_write_bit(const struct stat& st) { return (st.st_mode & 0222) == 0; }

/// The refusal of a file or directory without any write bit, by that rule
/// (EACCES for whoever shows an errno), with what was refused and where.
inline Status read_only(const char* op, const std::string& path) { return {Status::kReadOnly, EACCES, op, path}; }

/// Why such a file or directory is refused, in the words of every program
/// here (a kReadOnly Status's cause), not the errno's "Permission denied".
inline constexpr char kReadOnlyCause[] = "no write permission bit: read-only, as on DOS";

/// Writes all `n` bytes, through EINTR and short writes; false with errno set.
bool write_all(int fd, const char* p, size_t n);

/// `dir` and `name` joined by one "/"; `name` alone when `dir` is empty.
std::string join(const std::string& dir, std::string_view name);

}  // namespace dos
