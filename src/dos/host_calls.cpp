// The host calls shared by the platform layer's parts.

#include "dos/host_calls.h"

#include "dos/host.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace dos {

// Turns failed host calls into Status values that carry a kind, errno, operation and path, and
// builds on them an open limited to regular files, a full write and a path join.
const char* Status::cause() const {
  if (kind == kReadOnly) return kReadOnlyCause;
  // A directory comes with EISDIR from open_regular, so it skips this and gets the errno's text
  // below.
  if (kind == kNotRegular && error == 0) return "not a regular file";
  if (error != 0) return std::strerror(error);
  if (kind == kAbsent) return std::strerror(ENOENT);
  return kind == kEnded ? "shortened" : "failed";
}

Status Status::from_errno(int e, const char* op, std::string path) {
  return {names_absence(e) ? kAbsent : kFailed, e, op, std::move(path)};
}

Status errno_status(const char* op, const std::string& path) { return Status::from_errno(errno, op, path); }

Status open_regular(const std::string& host, int& fd, struct stat& st) {
  fd = dos::host().open_read(host);
  if (fd < 0) return errno_status("open", host);
  Status s;
  if (dos::host().stat_open(fd, st) != 0) s = {Status::kFailed, errno, "fstat", host};
  else if (!S_ISREG(st.st_mode))
    s = {Status::kNotRegular, S_ISDIR(st.st_mode) ? EISDIR : 0, "open", host};  // EISDIR: for the sysop's tool to say
  if (!s.ok()) {
    // The Status already holds its errno, so this close cannot disturb it.
    dos::host().close(fd);
    fd = -1;
  }
  return s;
}

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = dos::host().write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    // A write of 0 bytes sets no errno, yet callers report errno after false.
    if (w == 0) errno = ENOSPC;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  // A root `dir` keeps its one slash: "/" and "a" give "/a", not "//a".
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

}  // namespace dos
