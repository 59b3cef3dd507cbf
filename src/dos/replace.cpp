// The edit-safe replace: an unnamed (or locked, named) new file, synced,
// linked or renamed in only while the old file is unchanged.

#include "dos/replace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "dos/host_calls.h"

namespace dos {

namespace {

// Writes pieces to fd a block at a time, in DOS text form each LF as CR LF;
// after a failed write the rest is dropped and errno kept.
class BlockWriter {
 public:
  BlockWriter(int fd, Form form) : fd_(fd), form_(form) {}
  void put(std::string_view text) {
    for (char c : text) {
      if (c == '\n' && form_ == Form::kDosText) block_[n_++] = '\r';
      block_[n_++] = c;
      if (n_ >= sizeof block_ - 1) flush();
    }
  }
  /// Writes what is left; false when any write failed, errno telling why.
  bool finish() {
    flush();
    if (failed_) errno = error_;
    return !failed_;
  }

 private:
  void flush() {
    if (!failed_ && !write_all(fd_, block_, n_)) {
      failed_ = true;
      error_ = errno;
    }
    n_ = 0;
  }

  int fd_;
  Form form_;
  bool failed_ = false;
  int error_ = 0;
  size_t n_ = 0;
  char block_[16384];
};

// A temporary file is named ".BASE.XXXXXX": the dot keeps it apart from every call.
std::string temp_prefix(const std::string& base) { return "." + base + "."; }

bool is_temp_name(std::string_view name, const std::string& prefix) {
  return name.size() == prefix.size() + 6 && name.starts_with(prefix);
}

std::string temp_name(const std::string& dir, const std::string& prefix) {
  static uint64_t state = 0;
  if (state == 0) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    state = (uint64_t(getpid()) << 32) ^ uint64_t(now.tv_nsec) ^ (uint64_t(now.tv_sec) << 20) ^ uintptr_t(&now);
  }
  static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string name = prefix;
  for (int i = 0; i < 6; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    name += letters[state % 62];
  }
  return join(dir, name);
}

// The file being written: unnamed where the file system allows it, so that a
// killed run leaves nothing; else a named temporary. Either is locked while
// it lives, which tells a later run that it must not be removed.
struct NewFile {
  int fd = -1;
  std::string temp;  // its name, once it has one
};

Status open_new_file(const std::string& dir, const std::string& prefix, NewFile& f) {
  f.fd = ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (f.fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR)) {
    for (int tries = 0; tries < 100 && f.fd < 0; ++tries) {
      f.temp = temp_name(dir, prefix);
      f.fd = ::open(f.temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
      if (f.fd < 0 && errno != EEXIST) break;
    }
    if (f.fd < 0) f.temp.clear();
  }
  if (f.fd < 0) return {Status::kFailed, errno};
  if (flock(f.fd, LOCK_EX | LOCK_NB) != 0) return {Status::kFailed, errno};
  return {};
}

// Gives an unnamed file a name: `path` when given, else a fresh temporary name.
Status name_new_file(NewFile& f, const std::string& dir, const std::string& prefix, const std::string* path) {
  std::string proc = "/proc/self/fd/" + std::to_string(f.fd);
  if (path != nullptr) {
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path->c_str(), AT_SYMLINK_FOLLOW) != 0) return {Status::kFailed, errno};
    return {};
  }
  for (int tries = 0; tries < 100; ++tries) {
    std::string temp = temp_name(dir, prefix);
    if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      f.temp = temp;
      return {};
    }
    if (errno != EEXIST) return {Status::kFailed, errno};
  }
  return {Status::kFailed, EEXIST};
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// What stands at the file's name now, against what was read.
enum class Now { kSame, kStillMissing, kDanglingLink, kChanged };

Status look_again(const FileId& was, Now& now) {
  struct stat st;
  if (was.kind == Status::kOk) {
    if (stat(was.host.c_str(), &st) != 0) {
      Status s = errno_status();
      now = Now::kChanged;
      return s.kind == Status::kAbsent ? Status{} : s;
    }
    now = same_file(st, was.st) ? Now::kSame : Now::kChanged;
    return {};
  }
  if (lstat(was.host.c_str(), &st) != 0) {
    Status s = errno_status();
    now = Now::kStillMissing;
    return s.kind == Status::kAbsent ? Status{} : s;
  }
  now = Now::kChanged;
  if (S_ISLNK(st.st_mode)) {
    if (stat(was.host.c_str(), &st) == 0) return {};
    Status s = errno_status();
    if (s.kind != Status::kAbsent) return s;
    now = Now::kDanglingLink;
  }
  return {};
}

// Puts the written file in place of what was read, unless that has changed.
Status install(NewFile& f, const FileId& was, const std::string& dir, const std::string& prefix, bool* replaced) {
  Now now;
  if (Status s = look_again(was, now); !s.ok()) return s;
  if (now == Now::kChanged) return {};
  if (now == Now::kStillMissing) {
    // Created only if still missing: linking never replaces an entry.
    Status s;
    if (f.temp.empty())
      s = name_new_file(f, dir, prefix, &was.host);
    else if (link(f.temp.c_str(), was.host.c_str()) != 0)
      s = {Status::kFailed, errno};
    if (replaced != nullptr) *replaced = s.ok();
    return s.error == EEXIST ? Status{} : s;
  }
  if (f.temp.empty())
    if (Status s = name_new_file(f, dir, prefix, nullptr); !s.ok()) return s;
  if (rename(f.temp.c_str(), was.host.c_str()) != 0) return {Status::kFailed, errno};
  f.temp.clear();
  if (replaced != nullptr) *replaced = true;
  return {};
}

Status sync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return {Status::kFailed, errno};
  Status s;
  if (fsync(fd) != 0 && errno != EINVAL) s = {Status::kFailed, errno};  // EINVAL: cannot sync a directory
  ::close(fd);
  return s;
}

// Removes the temporaries of `prefix` that no live run holds locked: what
// killed runs left behind. Housekeeping only: what cannot be removed stays.
void remove_leftovers(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  if (!list_dir(dir.c_str(), names).ok()) return;
  int dfd = -1;
  for (const std::string& name : names) {
    if (!is_temp_name(name, prefix)) continue;
    if (dfd < 0 && (dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) < 0) return;
    int fd = openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(dfd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino &&
        named.st_dev == held.st_dev)
      unlinkat(dfd, name.c_str(), 0);
    ::close(fd);
  }
  if (dfd >= 0) ::close(dfd);
}

}  // namespace

Status replace_text_file(const FileId& was, std::string_view text) {
  return replace_file(was, [text](const TextSink& put) { put(text); });
}

FileId file_at(const std::string& host) {
  FileId id;
  id.host = host;
  if (stat(host.c_str(), &id.st) != 0) {
    Status s = errno_status();
    id.kind = s.kind;
    if (s.kind == Status::kAbsent && lstat(host.c_str(), &id.st) == 0) id.kind = Status::kNotRegular;  // a dangling link
    return id;
  }
  id.kind = S_ISREG(id.st.st_mode) ? Status::kOk : Status::kNotRegular;
  return id;
}

Status replace_file(const FileId& was, const std::function<void(const TextSink&)>& write, Form form, bool* replaced) {
  if (replaced != nullptr) *replaced = false;
  // Only a file that was read, or one found missing, may be replaced.
  if (was.host.empty() || (was.kind != Status::kOk && was.kind != Status::kAbsent)) return {Status::kFailed, EINVAL};
  if (was.kind == Status::kOk && no_write_bit(was.st)) return {Status::kFailed, EACCES};
  size_t slash = was.host.rfind('/');
  std::string dir = slash == std::string::npos ? "." : was.host.substr(0, slash == 0 ? 1 : slash);
  std::string prefix = temp_prefix(slash == std::string::npos ? was.host : was.host.substr(slash + 1));

  struct stat st;
  if (stat(dir.c_str(), &st) != 0) return {Status::kFailed, errno};
  if (!S_ISDIR(st.st_mode)) return {Status::kFailed, ENOTDIR};
  if (no_write_bit(st)) return {Status::kFailed, EACCES};
  mode_t mode = was.st.st_mode & 07777;
  if (was.kind != Status::kOk) {
    mode_t old_umask = umask(0);
    umask(old_umask);
    mode = 0666 & ~old_umask;
  }

  NewFile f;
  Status s = open_new_file(dir, prefix, f);
  if (s.ok()) {
    BlockWriter out(f.fd, form);
    write([&out](std::string_view piece) { out.put(piece); });
    if (!out.finish()) s = {Status::kFailed, errno};
  }
  if (s.ok() && fchmod(f.fd, mode) != 0) s = {Status::kFailed, errno};
  if (s.ok() && fsync(f.fd) != 0) s = {Status::kFailed, errno};
  if (s.ok()) s = install(f, was, dir, prefix, replaced);
  if (!f.temp.empty()) unlink(f.temp.c_str());
  if (s.ok()) s = sync_dir(dir);
  if (f.fd >= 0) ::close(f.fd);  // after fsync, closing can lose nothing
  remove_leftovers(dir, prefix);
  return s;
}

}  // namespace dos
