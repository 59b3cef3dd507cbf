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

// A failed host call of the replace: what failed, where, and the errno.
Status failed(const char* op, const std::string& path, int error = errno) { return {Status::kFailed, error, op, path}; }

// The one temporary name of a file: ".NAME.list-tmp", which no call and no
// sysop's file is likely to be. Its holder keeps it locked while it lives.
std::string temp_path(const std::string& dir, const std::string& base) { return join(dir, "." + base + ".list-tmp"); }

// Frees the temporary name: removes what stands there when no live run holds
// it locked (what a killed run left behind). kOk when the name is free,
// EWOULDBLOCK while a live run holds it, else what failed.
Status clear_temp(const std::string& temp) {
  int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? Status{} : failed("open", temp);
  struct stat held, named;
  Status s;
  if (fstat(fd, &held) != 0)
    s = failed("fstat", temp);
  else if (!S_ISREG(held.st_mode))
    s = failed("open", temp, EEXIST);  // not a temporary of ours
  else if (flock(fd, LOCK_EX | LOCK_NB) != 0)
    s = failed("flock", temp);
  else if (lstat(temp.c_str(), &named) != 0)
    s = errno == ENOENT ? Status{} : failed("lstat", temp);  // removed meanwhile
  else if (named.st_ino != held.st_ino || named.st_dev != held.st_dev)
    s = failed("flock", temp, EWOULDBLOCK);  // another run's file took its place
  else if (unlink(temp.c_str()) != 0)
    s = errno == ENOENT ? Status{} : failed("unlink", temp);
  ::close(fd);
  return s;
}

// The file being written: unnamed where the file system allows it, so that a
// killed run leaves nothing; else at the temporary name. Either is locked
// while it lives, which tells a later run that it must not be removed.
struct NewFile {
  int fd = -1;
  bool named = false;  // it stands at the temporary name
};

// An unnamed file in `dir`; kFailed with EOPNOTSUPP where the file system has none.
// Opened for reading too: where it cannot be named, its bytes are copied.
Status open_unnamed(const std::string& dir, NewFile& f) {
  f.fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (f.fd < 0) return failed("open", dir, errno == EISDIR ? EOPNOTSUPP : errno);  // EISDIR: an old kernel's no
  if (flock(f.fd, LOCK_EX | LOCK_NB) != 0) return failed("flock", dir);
  return {};
}

// A new file at the temporary name; kOk with fd -1 when a live run holds the name.
Status open_named(const std::string& temp, NewFile& f) {
  if (Status s = clear_temp(temp); !s.ok()) return s.error == EWOULDBLOCK ? Status{} : s;
  f.fd = ::open(temp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (f.fd < 0) return errno == EEXIST ? Status{} : failed("open", temp);
  f.named = true;
  if (flock(f.fd, LOCK_EX | LOCK_NB) != 0) return failed("flock", temp);
  return {};
}

// Gives an unnamed file the name `path`, never replacing an entry: through
// the descriptor itself where the kernel allows it, else through /proc.
// ENOENT from both: this host cannot name an unnamed file (no /proc).
int link_unnamed(int fd, const std::string& path) {
  if (linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return errno;  // EPERM, ENOENT: not allowed here
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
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
      Status s = errno_status("stat", was.host);
      now = Now::kChanged;
      return s.kind == Status::kAbsent ? Status{} : s;
    }
    now = same_file(st, was.st) ? Now::kSame : Now::kChanged;
    return {};
  }
  if (lstat(was.host.c_str(), &st) != 0) {
    Status s = errno_status("lstat", was.host);
    now = Now::kStillMissing;
    return s.kind == Status::kAbsent ? Status{} : s;
  }
  now = Now::kChanged;
  if (S_ISLNK(st.st_mode)) {
    if (stat(was.host.c_str(), &st) == 0) return {};
    Status s = errno_status("stat", was.host);
    if (s.kind != Status::kAbsent) return s;
    now = Now::kDanglingLink;
  }
  return {};
}

// Puts the written file in place of what was read, unless that has changed.
// kAbsent: the unnamed file could not be named here; write a named one.
Status install(NewFile& f, const FileId& was, const std::string& temp, bool* replaced) {
  Now now;
  if (Status s = look_again(was, now); !s.ok()) return s;
  if (now == Now::kChanged) return {};
  int error = 0;
  const char* op = "link";
  const std::string* at = &was.host;
  if (now == Now::kStillMissing) {
    // Created only if still missing: linking never replaces an entry.
    error = f.named ? (link(temp.c_str(), was.host.c_str()) == 0 ? 0 : errno) : link_unnamed(f.fd, was.host);
  } else {
    if (!f.named) {
      // A live run that holds the name is replacing the file: it puts its own in place.
      if (Status busy = clear_temp(temp); !busy.ok()) return busy.error == EWOULDBLOCK ? Status{} : busy;
      error = link_unnamed(f.fd, temp);
      at = &temp;
      if (error == 0) f.named = true;
    }
    if (error == 0 && rename(temp.c_str(), was.host.c_str()) != 0) {
      error = errno;
      op = "rename";
      at = &was.host;
    }
    if (error == 0) f.named = false;
  }
  if (error == EEXIST) return {};  // created meanwhile: a later run rewrites it
  if (error == ENOENT && !f.named) return {Status::kAbsent, ENOENT, op, *at};
  if (error != 0) return failed(op, *at, error);
  if (replaced != nullptr) *replaced = true;
  return {};
}

// Writes what the writer hands its sink to the new file at `fd`. The new
// file's failures name the temporary, or for the unnamed file the file it is
// to replace.
Status write_new(int fd, const Writer& write, Form form, const std::string& at) {
  BlockWriter out(fd, form);
  if (!write([&out](std::string_view piece) { out.put(piece); })) return failed("write", at, ECANCELED);
  if (!out.finish()) return failed("write", at);
  return {};
}

// Copies the written file at `from` (read from `from_at`) to the new file at `fd`, byte for byte.
Status copy_new(int from, const std::string& from_at, int fd, const std::string& at) {
  char block[65536];
  for (off_t offset = 0;;) {
    ssize_t n = pread(from, block, sizeof block, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed("read", from_at);
    if (n == 0) return {};
    if (!write_all(fd, block, size_t(n))) return failed("write", at);
    offset += n;
  }
}

// Gives the new file at `f` the old one's permission bits and, for root, its
// owner (a BBS's files stay the BBS user's), and syncs it.
Status settle(const NewFile& f, mode_t mode, const FileId& was, const std::string& at) {
  if (fchmod(f.fd, mode) != 0) return failed("fchmod", at);
  if (was.kind == Status::kOk && geteuid() == 0 && fchown(f.fd, was.st.st_uid, was.st.st_gid) != 0)
    return failed("fchown", at);
  if (fsync(f.fd) != 0) return failed("fsync", at);
  return {};
}

}  // namespace

Status replace_text_file(const FileId& was, std::string_view text) {
  return replace_file(was, [text](const TextSink& put) {
    put(text);
    return true;
  });
}

FileId file_at(const std::string& host) {
  FileId id;
  id.host = host;
  if (stat(host.c_str(), &id.st) != 0) {
    Status s = errno_status("stat", host);
    id.kind = s.kind;
    id.error = s.error;
    if (s.kind == Status::kAbsent && lstat(host.c_str(), &id.st) == 0) id.kind = Status::kNotRegular;  // a dangling link
    return id;
  }
  id.kind = S_ISREG(id.st.st_mode) ? Status::kOk : Status::kNotRegular;
  if (S_ISDIR(id.st.st_mode)) id.error = EISDIR;
  return id;
}

Status replace_file(const FileId& was, const Writer& write, Form form, bool* replaced, const BeforeInstall& ready) {
  if (replaced != nullptr) *replaced = false;
  // Only a file that was read, or one found missing, may be replaced.
  // A failed lookup says why; anything but a regular file is not replaced.
  if (was.host.empty() || (was.kind != Status::kOk && was.kind != Status::kAbsent))
    return failed("open", was.host, was.error != 0 ? was.error : EINVAL);
  if (was.kind == Status::kOk && no_write_bit(was.st)) return failed("open", was.host, EACCES);
  size_t slash = was.host.rfind('/');
  std::string dir = slash == std::string::npos ? "." : was.host.substr(0, slash == 0 ? 1 : slash);
  const std::string temp = temp_path(dir, slash == std::string::npos ? was.host : was.host.substr(slash + 1));

  // Opened first, so that once the new file is in place only its sync can fail.
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return failed("open", dir);
  struct stat st;
  Status s;
  if (fstat(dir_fd, &st) != 0)
    s = failed("fstat", dir);
  else if (no_write_bit(st))
    s = failed("open", dir, EACCES);
  // The permission bits only: a set-user-ID or sticky bit is not copied.
  mode_t mode = was.st.st_mode & 0777;
  if (was.kind != Status::kOk) {
    mode_t old_umask = umask(0);
    umask(old_umask);
    mode = 0666 & ~old_umask;
  }

  NewFile f;
  bool done = false;
  bool readied = !ready;  // called once, though a file that could not be named is copied
  // The new file, once `filled`: settled, synced and put in place.
  auto put_in_place = [&](Status filled) {
    const std::string& at = f.named ? temp : was.host;
    if (filled.ok()) filled = settle(f, mode, was, at);
    if (filled.ok() && !readied) {
      readied = true;
      if (!ready()) filled = failed("write", at, ECANCELED);
    }
    if (filled.ok()) filled = install(f, was, temp, &done);
    return filled;
  };
  if (s.ok()) {
    s = open_unnamed(dir, f);
    if (s.ok()) {
      s = put_in_place(write_new(f.fd, write, form, was.host));
      if (s.kind == Status::kAbsent) {
        // An unnamed file that this host cannot name (no /proc): its bytes,
        // as written, go to the temporary name; the writer runs only once.
        NewFile unnamed = f;
        f = NewFile{};
        s = open_named(temp, f);
        if (s.ok() && f.fd >= 0) s = put_in_place(copy_new(unnamed.fd, was.host, f.fd, temp));
        ::close(unnamed.fd);
      }
    } else if (s.error == EOPNOTSUPP) {
      // No unnamed files here: the new file is written at the temporary name.
      if (f.fd >= 0) ::close(f.fd);
      f = NewFile{};
      s = open_named(temp, f);
      if (s.ok() && f.fd >= 0) s = put_in_place(write_new(f.fd, write, form, temp));
    }
  }
  if (f.named) unlink(temp.c_str());  // still ours: it is locked
  if (s.ok() && done && fsync(dir_fd) != 0 && errno != EINVAL)
    s = failed("fsync", dir);  // EINVAL: a directory that cannot be synced
  if (replaced != nullptr) *replaced = done;
  if (f.fd >= 0) ::close(f.fd);  // after fsync, closing can lose nothing
  ::close(dir_fd);
  (void)clear_temp(temp);  // housekeeping: a leftover that cannot go now goes next time
  return s;
}

}  // namespace dos
