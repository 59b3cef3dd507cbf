// The edit-safe replace: an unnamed (or locked, named) new file, synced,
// linked or renamed in only while the old file is unchanged.

#include "dos/replace.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "dos/host.h"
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

// A file's temporary names: ".NAME.list-tmp", which no call and no sysop's
// file is likely to be, then, where something that is not a temporary stands
// there, ".NAME.list-tmp.2" and ".NAME.list-tmp.3". Each holder keeps its
// name locked while it lives; every rewrite sweeps all three.
constexpr int kTempNames = 3;

std::string temp_path(const std::string& dir, const std::string& base, int n) {
  std::string name(1, '.');
  name += base;
  name += ".list-tmp";
  if (n > 0) {
    name += '.';
    name += char('1' + n);
  }
  return join(dir, name);
}

// What stands at a temporary name and is no temporary, in the log's words;
// for a regular file, what this run may not do to it ("open", "remove") and
// the errno that said so.
std::string obstacle_kind(const struct stat& st, const char* refused = nullptr, int error = 0) {
  if (S_ISDIR(st.st_mode)) return "a directory";
  if (S_ISLNK(st.st_mode)) return "a symbolic link";
  if (S_ISFIFO(st.st_mode)) return "a FIFO";
  if (S_ISSOCK(st.st_mode)) return "a socket";
  if (!S_ISREG(st.st_mode)) return "a device";
  std::string what =
      st.st_uid != dos::host().user() ? "another user's file (uid " + std::to_string(st.st_uid) + ")" : "a file";
  return what + ", which this run may not " + refused + " (" + std::strerror(error) + ")";
}

// What stands at a temporary name once a killed run's leftover there is gone.
struct AtTemp {
  enum Kind { kFree, kHeld, kObstacle, kFailed } kind = kFree;
  Status failure;    // for kFailed: what failed
  std::string what;  // for kObstacle
};

AtTemp temp_failed(const char* op, const std::string& temp) { return {AtTemp::kFailed, failed(op, temp), ""}; }
AtTemp obstacle(std::string what) { return {AtTemp::kObstacle, {}, std::move(what)}; }

// Frees a temporary name: removes what stands there when it is a regular
// file that no live run holds locked (what a killed run left). Anything else
// is an obstacle, left as it is: never followed, and opened only when it is
// a regular file, so that no FIFO or device can hang the run.
AtTemp clear_temp(const std::string& temp) {
  struct stat named, held;
  if (dos::host().stat_path(temp, named, false) != 0) return errno == ENOENT ? AtTemp{} : temp_failed("lstat", temp);
  if (!S_ISREG(named.st_mode)) return obstacle(obstacle_kind(named));
  int fd = dos::host().open_read_nofollow(temp);
  if (fd < 0) {
    if (errno == ENOENT) return {};
    if (errno == EACCES || errno == EPERM) return obstacle(obstacle_kind(named, "open", errno));
    if (errno == ELOOP) return obstacle("a symbolic link");  // put there meanwhile
    return temp_failed("open", temp);
  }
  AtTemp at;
  if (dos::host().stat_open(fd, held) != 0) at = temp_failed("fstat", temp);
  else if (!S_ISREG(held.st_mode)) at = obstacle(obstacle_kind(held));  // put there meanwhile
  else if (dos::host().lock(fd) != 0)
    at = errno == EWOULDBLOCK ? AtTemp{AtTemp::kHeld, {}, ""} : temp_failed("flock", temp);
  else if (dos::host().stat_path(temp, named, false) != 0)
    at = errno == ENOENT ? AtTemp{} : temp_failed("lstat", temp);  // removed meanwhile
  else if (named.st_ino != held.st_ino || named.st_dev != held.st_dev)
    at = {AtTemp::kHeld, {}, ""};  // another run's file took its place
  else if (dos::host().remove(temp) != 0 && errno != ENOENT)
    at = errno == EPERM || errno == EACCES ? obstacle(obstacle_kind(held, "remove", errno))
                                           : temp_failed("unlink", temp);
  dos::host().close(fd);
  return at;
}

// The temporary names of one replace, and what stood in the way at them.
class TempNames {
 public:
  TempNames(const std::string& dir, const std::string& base, Replaced* out) : out_(out) {
    for (int n = 0; n < kTempNames; ++n) names_[n] = temp_path(dir, base, n);
  }
  /// The first name that is free, or made free, in `temp`; kOk with `temp`
  /// empty while a live run holds one (that run puts its own file in place).
  Status take(std::string& temp) {
    temp.clear();
    for (const std::string& name : names_) {
      AtTemp at = clear_temp(name);
      if (at.kind == AtTemp::kFree) temp = name;
      if (at.kind == AtTemp::kHeld && out_ != nullptr) out_->gave_way_to = name;
      if (at.kind == AtTemp::kFree || at.kind == AtTemp::kHeld) return {};
      if (at.kind == AtTemp::kFailed) return at.failure;
      note(name, at.what);
    }
    return failed("open", names_[0], EEXIST);  // every name taken by something else: each is noted
  }
  /// Removes what killed runs left at any of the names.
  void sweep() const {
    for (const std::string& name : names_) (void)clear_temp(name);
  }

 private:
  void note(const std::string& name, const std::string& what) {
    if (out_ == nullptr) return;
    for (const Obstacle& o : out_->obstacles)
      if (o.path == name) return;  // once, however often the replace meets it
    out_->obstacles.push_back({name, what});
  }

  std::string names_[kTempNames];
  Replaced* out_;
};

// The file being written: unnamed where the file system allows it, so that a
// killed run leaves nothing; else at a temporary name. Either is locked
// while it lives, which tells a later run that it must not be removed.
struct NewFile {
  int fd = -1;
  std::string temp;  // the temporary name it stands at; empty while it is unnamed
  bool named() const { return !temp.empty(); }
};

// An unnamed file in `dir`; kFailed with EOPNOTSUPP where the file system has none.
// Opened for reading too: where it cannot be named, its bytes are copied.
Status open_unnamed(const std::string& dir, NewFile& f) {
  f.fd = dos::host().open_unnamed(dir);
  if (f.fd < 0) return failed("open", dir, errno == EISDIR ? EOPNOTSUPP : errno);  // EISDIR: an old kernel's no
  if (dos::host().lock(f.fd) != 0) return failed("flock", dir);
  return {};
}

// A new file at a temporary name; kOk with fd -1 when a live run holds the name.
Status open_named(TempNames& names, NewFile& f) {
  std::string temp;
  if (Status s = names.take(temp); !s.ok() || temp.empty()) return s;
  f.fd = dos::host().create_new(temp);
  if (f.fd < 0) return errno == EEXIST ? Status{} : failed("open", temp);
  f.temp = temp;
  if (dos::host().lock(f.fd) != 0) return failed("flock", temp);
  return {};
}

// Gives an unnamed file the name `path`, never replacing an entry: through
// the descriptor itself where the kernel allows it, else through /proc.
// ENOENT from both: this host cannot name an unnamed file (no /proc).
int link_unnamed(int fd, const std::string& path) {
  if (dos::host().link_open(fd, path) == 0) return 0;
  if (errno != ENOENT && errno != EPERM && errno != EINVAL) return errno;  // EPERM, ENOENT: not allowed here
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (dos::host().link(proc, path, true) == 0) return 0;
  return errno;
}

// Gives the file at `temp` the name `path` where nothing stands, on a file
// system without hard links (link answered EPERM): by a rename that replaces
// nothing, or, where the file system cannot promise that either (EINVAL, as
// FUSE's FAT answers), by a plain rename just after a look that finds the name
// still free. EEXIST when something stands there.
int rename_new(const std::string& temp, const std::string& path) {
  if (dos::host().rename_noreplace(temp, path) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  struct stat st;
  if (dos::host().stat_path(path, st, false) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return dos::host().rename(temp, path) == 0 ? 0 : errno;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// What stands at the file's name now, against what was read.
enum class Now { kSame, kStillMissing, kDanglingLink, kChanged };

// Whether the file at `host` still holds `bytes`, byte for byte: on FAT an
// edit in place of the same length leaves the inode, the size and the times
// as they were. Anything else there now (nothing, a directory) holds other bytes.
Status holds_bytes(const std::string& host, const std::string& bytes, bool& same) {
  same = false;
  int fd = -1;
  struct stat st;
  if (Status s = open_regular(host, fd, st); !s.ok())
    return s.kind == Status::kAbsent || s.kind == Status::kNotRegular ? Status{} : s;
  char block[65536];
  Status s;
  for (size_t at = 0;;) {
    ssize_t n = dos::host().read_next(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      s = failed("read", host);
      break;
    }
    if (n == 0 || size_t(n) > bytes.size() - at || std::memcmp(block, bytes.data() + at, size_t(n)) != 0) {
      same = n == 0 && at == bytes.size();
      break;
    }
    at += size_t(n);
  }
  dos::host().close(fd);
  return s;
}

// What stands at the file's name now, by a fresh look just before the new
// file is put in place: through a link for a file that was read, at the name
// itself for one found missing, where a dangling link is no file either.
Status look_again(const FileId& was, Now& now) {
  struct stat st;
  if (was.kind == Status::kOk) {
    if (dos::host().stat_path(was.host, st, true) != 0) {
      Status s = errno_status("stat", was.host);
      now = Now::kChanged;
      return s.kind == Status::kAbsent ? Status{} : s;
    }
    now = same_file(st, was.st) ? Now::kSame : Now::kChanged;
    return {};
  }
  if (dos::host().stat_path(was.host, st, false) != 0) {
    Status s = errno_status("lstat", was.host);
    now = Now::kStillMissing;
    return s.kind == Status::kAbsent ? Status{} : s;
  }
  now = Now::kChanged;
  if (S_ISLNK(st.st_mode)) {
    if (dos::host().stat_path(was.host, st, true) == 0) return {};
    Status s = errno_status("stat", was.host);
    if (s.kind != Status::kAbsent) return s;
    now = Now::kDanglingLink;
  }
  return {};
}

// What the failed call that was to put the new file in place means (0: none
// failed): EEXIST, a file created meanwhile, which a later run rewrites; for an
// unnamed file ENOENT or EPERM, no naming or no links here (kAbsent).
Status placed(int error, const char* op, const std::string& at, const NewFile& f, Replaced& out) {
  if (error == EEXIST) return {};
  if ((error == ENOENT || error == EPERM) && !f.named()) return {Status::kAbsent, error, op, at};
  if (error != 0) return failed(op, at, error);
  out.done = true;
  return {};
}

// A file found missing is created only while it is still missing: linking
// never replaces an entry, and where there are no hard links neither does the rename.
Status create_missing(NewFile& f, const std::string& path, Replaced& out) {
  if (!f.named()) return placed(link_unnamed(f.fd, path), "link", path, f, out);
  int error = dos::host().link(f.temp, path, false) == 0 ? 0 : errno;  // the replace's end removes the temporary name
  if (error != EPERM) return placed(error, "link", path, f, out);
  error = rename_new(f.temp, path);  // no hard links here
  if (error == 0) f.temp.clear();
  return placed(error, "rename", path, f, out);
}

// What stands at the name (the file that was read, or a dangling link) is
// replaced by a rename, which needs the new file named: an unnamed one is
// first linked at a temporary name.
Status rename_over(NewFile& f, const FileId& was, TempNames& names, Replaced& out) {
  if (!f.named()) {
    // A live run that holds the name is replacing the file: it puts its own in place.
    std::string temp;
    if (Status s = names.take(temp); !s.ok() || temp.empty()) return s;
    if (int error = link_unnamed(f.fd, temp); error != 0) return placed(error, "link", temp, f, out);
    f.temp = temp;
  }
  // Right before the rename: an edit that kept the file's times is seen by its bytes.
  if (was.bytes) {
    bool same = false;
    if (Status s = holds_bytes(was.host, *was.bytes, same); !s.ok() || !same) return s;
  }
  if (dos::host().rename(f.temp, was.host) != 0) return placed(errno, "rename", was.host, f, out);
  f.temp.clear();
  out.done = true;
  return {};
}

// Puts the written file in place of what was read, unless that has changed.
// kAbsent: the unnamed file could not be named here; write a named one.
Status install(NewFile& f, const FileId& was, TempNames& names, Replaced& out) {
  Now now;
  if (Status s = look_again(was, now); !s.ok()) return s;
  if (now == Now::kChanged) return {};
  if (now == Now::kStillMissing) return create_missing(f, was.host, out);
  return rename_over(f, was, names, out);
}

// keeps_no_modes for the file system of `fd`, which is asked only where the
// answer turns on it, so that a look that fails too does not hide `error`.
bool keeps_none(int fd, int error) {
  if (error != EPERM) return keeps_no_modes(error, nullptr);
  struct statfs fs;
  return keeps_no_modes(error, dos::host().file_system(fd, fs) == 0 ? &fs : nullptr);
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
    ssize_t n = dos::host().read_at(from, offset, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed("read", from_at);
    if (n == 0) return {};
    if (!write_all(fd, block, size_t(n))) return failed("write", at);
    offset += n;
  }
}

// Gives the new file at `f` the old one's permission bits and, for root, its
// owner (a BBS's files stay the BBS user's), and syncs it. Where the file
// system keeps no modes or owners, there are none to keep.
Status settle(const NewFile& f, mode_t mode, const FileId& was, const std::string& at) {
  if (dos::host().set_mode(f.fd, mode) != 0) {
    const int error = errno;
    if (!keeps_none(f.fd, error)) return failed("fchmod", at, error);
  }
  if (was.kind == Status::kOk && dos::host().user() == 0 &&
      dos::host().set_owner(f.fd, was.st.st_uid, was.st.st_gid) != 0) {
    const int error = errno;
    if (!keeps_none(f.fd, error)) return failed("fchown", at, error);
  }
  if (dos::host().sync(f.fd) != 0) return failed("fsync", at);
  return {};
}

// Only a file that was read, or one found missing, may be replaced: a failed
// lookup says why, and anything but a regular file with a write bit is refused.
Status check_replaceable(const FileId& was) {
  if (was.host.empty() || (was.kind != Status::kOk && was.kind != Status::kAbsent))
    return failed("open", was.host, was.error != 0 ? was.error : EINVAL);
  if (was.kind == Status::kOk && no_write_bit(was.st)) return read_only("open", was.host);
  return {};
}

// The directory of a host path's entry ("." for a bare name, "/" at the
// root): the new file and its temporaries are made there, so that a rename
// or a link can put them in place.
std::string dir_of(const std::string& host) {
  size_t slash = host.rfind('/');
  return slash == std::string::npos ? "." : host.substr(0, slash == 0 ? 1 : slash);
}

// The entry's name in that directory, which its temporaries' names are made from.
std::string name_in_dir(const std::string& host) {
  size_t slash = host.rfind('/');
  return slash == std::string::npos ? host : host.substr(slash + 1);
}

// A directory without any write bit is read-only, as on DOS: nothing is made in it.
Status check_dir(int dir_fd, const std::string& dir) {
  struct stat st;
  if (dos::host().stat_open(dir_fd, st) != 0) return failed("fstat", dir);
  if (no_write_bit(st)) return read_only("open", dir);
  return {};
}

// The new file's permission bits: the old file's, less a set-user-ID or
// sticky bit, which is not copied; for a file found missing, 0666 less the umask.
mode_t new_mode(const FileId& was) {
  if (was.kind != Status::kOk) return 0666 & ~dos::host().umask();
  return was.st.st_mode & 0777;
}

// What the steps of one replace share: the file it replaces, its temporary
// names, the new file's permission bits, and what it meets on its way.
struct Replacement {
  const FileId& was;
  TempNames& names;
  Replaced& out;
  const BeforeInstall& ready;
  mode_t mode;
  bool readied;  // `ready` was called: once, though a file that could not be named is copied
};

// The steps after the bytes, the same for every new file: once `filled`, it
// is settled and synced, the caller's `ready` runs the first time, and it is put in place.
Status put_in_place(Replacement& r, NewFile& f, Status filled) {
  const std::string& at = f.named() ? f.temp : r.was.host;
  if (filled.ok()) filled = settle(f, r.mode, r.was, at);
  if (filled.ok() && !r.readied) {
    r.readied = true;
    if (!r.ready()) filled = failed("write", at, ECANCELED);
  }
  if (filled.ok()) filled = install(f, r.was, r.names, r.out);
  return filled;
}

// An unnamed file that this host cannot name (no /proc, or no hard links
// here): its bytes, as written, go to a temporary name, so that the writer
// runs only once.
Status copy_to_named(Replacement& r, NewFile& f) {
  NewFile unnamed = f;
  f = NewFile{};
  Status s = open_named(r.names, f);
  if (s.ok() && f.fd >= 0) s = put_in_place(r, f, copy_new(unnamed.fd, r.was.host, f.fd, f.temp));
  dos::host().close(unnamed.fd);
  return s;
}

// No unnamed files here: the new file is written at a temporary name.
Status write_named(Replacement& r, const Writer& write, Form form, NewFile& f) {
  if (f.fd >= 0) dos::host().close(f.fd);  // an unnamed file whose lock was refused (EOPNOTSUPP)
  f = NewFile{};
  Status s = open_named(r.names, f);
  if (s.ok() && f.fd >= 0) s = put_in_place(r, f, write_new(f.fd, write, form, f.temp));
  return s;
}

// The new file, written and put in place: unnamed where the file system
// allows it, so that a killed run leaves nothing; else at a temporary name.
Status write_and_install(Replacement& r, const std::string& dir, const Writer& write, Form form, NewFile& f) {
  Status s = open_unnamed(dir, f);
  if (s.ok()) {
    s = put_in_place(r, f, write_new(f.fd, write, form, r.was.host));
    if (s.kind == Status::kAbsent) s = copy_to_named(r, f);
  } else if (s.error == EOPNOTSUPP) {
    s = write_named(r, write, form, f);
  }
  return s;
}

// Once the file is in place a failed sync of its directory is no failure of
// the replace, but the one who reports is told. EINVAL: a directory that
// cannot be synced.
void sync_dir(int dir_fd, const std::string& dir, Replaced& out) {
  if (dos::host().sync(dir_fd) != 0 && errno != EINVAL) out.unsynced = failed("fsync", dir);
}

// The replace itself; what it meets on its way goes to `out`.
Status replace(const FileId& was, const Writer& write, Form form, const BeforeInstall& ready, Replaced& out) {
  if (Status s = check_replaceable(was); !s.ok()) return s;
  const std::string dir = dir_of(was.host);
  TempNames names(dir, name_in_dir(was.host), &out);
  // Opened first, so that once the new file is in place only its sync can fail.
  int dir_fd = dos::host().open_dir(dir);
  if (dir_fd < 0) return failed("open", dir);
  Status s = check_dir(dir_fd, dir);
  Replacement r{was, names, out, ready, new_mode(was), !ready};
  NewFile f;
  if (s.ok()) s = write_and_install(r, dir, write, form, f);
  if (f.named()) dos::host().remove(f.temp);  // still ours: it is locked
  if (s.ok() && out.done) sync_dir(dir_fd, dir, out);
  if (f.fd >= 0) dos::host().close(f.fd);  // after fsync, closing can lose nothing
  dos::host().close(dir_fd);
  names.sweep();  // housekeeping: a leftover that cannot go now goes next time
  return s;
}

}  // namespace

FileId file_at(const std::string& host) {
  FileId id;
  id.host = host;
  if (dos::host().stat_path(host, id.st, true) != 0) {
    Status s = errno_status("stat", host);
    id.kind = s.kind;
    id.error = s.error;
    if (s.kind == Status::kAbsent && dos::host().stat_path(host, id.st, false) == 0)
      id.kind = Status::kNotRegular;  // a dangling link
    return id;
  }
  id.kind = S_ISREG(id.st.st_mode) ? Status::kOk : Status::kNotRegular;
  if (S_ISDIR(id.st.st_mode)) id.error = EISDIR;
  return id;
}

// It has no such call (ENOSYS, EOPNOTSUPP: FUSE's FAT), or it is FAT or
// exFAT, whose drivers refuse what they cannot store (EPERM).
bool keeps_no_modes(int error, const struct statfs* fs) {
  if (error == ENOSYS || error == EOPNOTSUPP) return true;
  return error == EPERM && fs != nullptr && (fs->f_type == MSDOS_SUPER_MAGIC || fs->f_type == EXFAT_SUPER_MAGIC);
}

Status replace_file(const FileId& was, const Writer& write, Form form, Replaced* replaced, const BeforeInstall& ready) {
  Replaced out;
  Status s = replace(was, write, form, ready, out);
  if (replaced != nullptr) *replaced = std::move(out);
  return s;
}

}  // namespace dos
