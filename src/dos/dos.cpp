#include "dos/dos.h"

#include "dos/cp437.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace dos {

Status Status::from_errno(int e) { return {(e == ENOENT || e == ENOTDIR) ? kAbsent : kFailed, e}; }

namespace {

Status errno_status() { return Status::from_errno(errno); }

bool is_separator(char c) { return c == '\\' || c == '/'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out = dir;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

// The names of a directory, kept while the directory is unchanged: a run
// looks up names in the same few directories again and again.
struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  struct timespec mtime = {};
  std::vector<std::string> names;  // in byte order
};

// Lists `dir` into `names`; a failed listing is reported, never taken as an empty one.
Status list_dir(const char* dir, std::vector<std::string>& names) {
  DIR* d = opendir(dir);
  if (d == nullptr) return errno_status();
  for (;;) {
    errno = 0;
    const dirent* e = readdir(d);
    if (e == nullptr) break;
    names.emplace_back(e->d_name);
  }
  int error = errno;
  closedir(d);
  if (error != 0) return {Status::kFailed, error};
  std::sort(names.begin(), names.end());
  return {};
}

Status listing_of(const char* dir, const struct stat& st, const Listing*& out) {
  static std::unordered_map<std::string, Listing> seen;
  Listing& l = seen[dir];
  out = &l;
  if (l.dev == st.st_dev && l.ino == st.st_ino && l.mtime.tv_sec == st.st_mtim.tv_sec &&
      l.mtime.tv_nsec == st.st_mtim.tv_nsec)
    return {};
  l = Listing{};
  Status s = list_dir(dir, l.names);
  if (s.ok()) l = Listing{st.st_dev, st.st_ino, st.st_mtim, std::move(l.names)};
  return s;
}

// The entry of `dir` that `name` stands for: the exact name, else the first
// name in byte order that equals it ignoring case; kAbsent with `name` as
// written when there is none.
Status resolve(const std::string& dir, std::string_view name, std::string& out) {
  out = join(dir, name);
  struct stat st;
  if (name == "." || name == ".." || lstat(out.c_str(), &st) == 0) return {};
  Status exact = errno_status();
  if (!exact.ok() && exact.kind != Status::kAbsent) return exact;
  const char* dir_path = dir.empty() ? "." : dir.c_str();
  if (stat(dir_path, &st) != 0) return errno_status();
  const Listing* listing = nullptr;
  if (Status s = listing_of(dir_path, st, listing); !s.ok()) return s;
  for (const std::string& candidate : listing->names)
    if (same_name(candidate, name)) {
      out = join(dir, candidate);
      return {};
    }
  return {Status::kAbsent, ENOENT};
}

// The DOS path with its separators and drive taken as the host's, names as written.
std::string plain_path(std::string_view p, size_t start, bool absolute) {
  std::string host = absolute ? "/" : "";
  for (size_t i = start; i < p.size();) {
    size_t j = i;
    while (j < p.size() && !is_separator(p[j])) ++j;
    if (j > i) host = join(host, p.substr(i, j - i));
    i = j + 1;
  }
  return host;
}

// Opens a host path for reading without blocking; only a regular file is
// opened, as nothing else can be read to an end.
Status open_file(const std::string& host, int& fd, struct stat& st) {
  fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno_status();
  Status s;
  if (fstat(fd, &st) != 0)
    s = {Status::kFailed, errno};
  else if (!S_ISREG(st.st_mode))
    s = {Status::kNotRegular, 0};
  if (!s.ok()) {
    ::close(fd);
    fd = -1;
  }
  return s;
}

bool no_write_bit(const struct stat& st) { return (st.st_mode & 0222) == 0; }

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w == 0) errno = ENOSPC;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Writes pieces of text to fd with every LF as CR LF, a block at a time;
// after a failed write the rest is dropped and errno kept.
class DosTextWriter {
 public:
  explicit DosTextWriter(int fd) : fd_(fd) {}
  void put(std::string_view text) {
    for (char c : text) {
      if (c == '\n') block_[n_++] = '\r';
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
  bool failed_ = false;
  int error_ = 0;
  size_t n_ = 0;
  char block_[16384];
};

void append_dos_text(std::string& out, std::string_view text) {
  while (!text.empty()) {
    size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
      out.append(text);
      return;
    }
    out.append(text.substr(0, lf));
    out.append("\r\n");
    text.remove_prefix(lf + 1);
  }
}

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
Status install(NewFile& f, const FileId& was, const std::string& dir, const std::string& prefix) {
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
    return s.error == EEXIST ? Status{} : s;
  }
  if (f.temp.empty())
    if (Status s = name_new_file(f, dir, prefix, nullptr); !s.ok()) return s;
  if (rename(f.temp.c_str(), was.host.c_str()) != 0) return {Status::kFailed, errno};
  f.temp.clear();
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

int ymd(std::time_t t) {
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

// The first time in (lo, hi] whose local date is at least `date`; the local
// date only grows with the time, so a bisection finds the exact second.
std::time_t first_time_of(int date, std::time_t lo, std::time_t hi) {
  while (hi - lo > 1) {
    std::time_t mid = lo + (hi - lo) / 2;
    if (ymd(mid) >= date)
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

}  // namespace

Status host_path(std::string_view p, std::string& host) {
  host.clear();
  if (p.empty()) return {Status::kAbsent, ENOENT};
  size_t i = 0;
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
    i = 2;
  bool absolute = i < p.size() && is_separator(p[i]);
  // Where every name exists as written, it is what the lookup would find.
  host = plain_path(p, i, absolute);
  struct stat st;
  if (!host.empty() && lstat(host.c_str(), &st) == 0) return {};
  std::string walked(absolute ? 1 : 0, '/');
  Status found;
  while (i < p.size()) {
    size_t j = i;
    while (j < p.size() && !is_separator(p[j])) ++j;
    if (j > i) {
      std::string_view name = p.substr(i, j - i);
      if (found.ok()) {
        std::string next;
        found = resolve(walked, name, next);
        walked = std::move(next);
        if (!found.ok() && found.kind != Status::kAbsent) return found;
      } else {
        walked = join(walked, name);  // below a missing name nothing can be found
      }
    }
    i = j + 1;
  }
  host = walked.empty() ? "." : walked;
  return found;
}

Status exists(std::string_view dos_path) {
  std::string host;
  if (Status s = host_path(dos_path, host); !s.ok()) return s;
  return access(host.c_str(), F_OK) == 0 ? Status{} : errno_status();
}

Status make_dir(std::string_view dos_path) {
  std::string host;
  Status s = host_path(dos_path, host);
  if (s.kind == Status::kFailed) return s;
  if (host.empty()) return {Status::kFailed, ENOENT};
  if (mkdir(host.c_str(), 0777) == 0) return {};
  int error = errno;
  struct stat st;
  // Another run may have made it since it was looked for.
  if (error == EEXIST && stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
  return {Status::kFailed, error};
}

Status BinaryFile::open(std::string_view dos_path, bool update) {
  close();
  std::string host;
  if (Status s = host_path(dos_path, host); !s.ok()) return s;
  struct stat st;
  if (Status s = open_file(host, fd_, st); !s.ok()) return s;
  if (update && no_write_bit(st)) {
    close();
    return {Status::kFailed, EACCES};
  }
  length_ = int64_t(st.st_size);
  return {};
}

void BinaryFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  length_ = -1;
}

int64_t BinaryFile::read_at(int64_t offset, void* buf, size_t n) const {
  if (fd_ < 0 || offset < 0) {
    errno = EBADF;
    return -1;
  }
  size_t done = 0;
  while (done < n) {
    ssize_t r = pread(fd_, static_cast<char*>(buf) + done, n - done, off_t(offset) + off_t(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += size_t(r);
  }
  return int64_t(done);
}

int64_t BinaryFile::read_cached(int64_t offset, void* buf, size_t n) const {
  struct iovec part = {buf, n};
  ssize_t r;
  do r = preadv2(fd_, &part, 1, off_t(offset), RWF_NOWAIT);
  while (r < 0 && errno == EINTR);
  return r;
}

void BinaryFile::advise(int64_t offset, int64_t length) const {
  if (fd_ >= 0 && length > 0) posix_fadvise(fd_, off_t(offset), off_t(length), POSIX_FADV_WILLNEED);
}

void BinaryFile::advise_random() const {
  if (fd_ >= 0) posix_fadvise(fd_, 0, 0, POSIX_FADV_RANDOM);
}

Status TextReader::open(std::string_view dos_path) {
  close();
  Status s = host_path(dos_path, id_.host);
  if (s.ok()) s = open_file(id_.host, fd_, id_.st);
  id_.kind = s.kind;
  return s;
}

void TextReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ended_ = false;
  pos_ = len_ = 0;
}

// A line that the buffer does not hold whole, or whose end is not a plain LF
// or CR LF: it is gathered in line_, reading on as needed.
Status TextReader::read_line_across(std::string_view& line) {
  size_t n = 0;
  while (fd_ >= 0 && !ended_ && n < kLine) {
    if (pos_ == len_) {
      ssize_t r;
      do r = ::read(fd_, buf_, kBuffer);
      while (r < 0 && errno == EINTR);
      if (r < 0) return {Status::kReadFailed, errno};
      if (r == 0) {
        ended_ = true;
        break;
      }
      pos_ = 0;
      len_ = size_t(r);
    }
    // The bytes up to the next LF, CR or Ctrl-Z go in at once.
    size_t end = std::min(len_, pos_ + (kLine - n));
    size_t i = line_stop(pos_, end);
    std::memcpy(line_ + n, buf_ + pos_, i - pos_);
    n += i - pos_;
    pos_ = i;
    if (i == end) continue;
    unsigned char c = buf_[pos_++];
    if (c == 0x1A) {
      ended_ = true;
      break;
    }
    if (c == '\n') {
      line_[n++] = '\n';
      break;
    }
  }
  line = std::string_view(line_, n);
  return n == 0 ? Status{Status::kAbsent, 0} : Status{};
}

Status replace_text_file(const FileId& was, std::string_view text) {
  return replace_text_file(was, [text](const TextSink& put) { put(text); });
}

Status replace_text_file(const FileId& was, const std::function<void(const TextSink&)>& text) {
  // A file-size limit is then a failed write, not the end of the run.
  signal(SIGXFSZ, SIG_IGN);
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
    DosTextWriter out(f.fd);
    text([&out](std::string_view piece) { out.put(piece); });
    if (!out.finish()) s = {Status::kFailed, errno};
  }
  if (s.ok() && fchmod(f.fd, mode) != 0) s = {Status::kFailed, errno};
  if (s.ok() && fsync(f.fd) != 0) s = {Status::kFailed, errno};
  if (s.ok()) s = install(f, was, dir, prefix);
  if (!f.temp.empty()) unlink(f.temp.c_str());
  if (s.ok()) s = sync_dir(dir);
  if (f.fd >= 0) ::close(f.fd);  // after fsync, closing can lose nothing
  remove_leftovers(dir, prefix);
  return s;
}

Console::Console(int fd) : fd_(fd) {
  buf_.reserve(65536 + 4096);  // a listing of a thousand rows fits before its first flush
  // A terminal that went away must not end the run before the user list file is kept.
  if (fd_ >= 0) signal(SIGPIPE, SIG_IGN);
}

void Console::put(std::string_view bytes) {
  size_t start = buf_.size();
  append_dos_text(buf_, bytes);
  convert_from(start);
}

void Console::put_dos(std::string_view bytes) {
  size_t start = buf_.size();
  buf_.append(bytes);
  convert_from(start);
}

// The charset's form of the bytes from `start` on.
void Console::convert_from(size_t start) {
  if (charset_ == Charset::kASCII) {
    for (size_t i = start; i < buf_.size(); ++i) buf_[i] = cp437_ascii(static_cast<unsigned char>(buf_[i]));
  } else if (charset_ == Charset::kUTF8) {
    std::string cp437 = buf_.substr(start);
    buf_.resize(start);
    for (char c : cp437) buf_ += cp437_utf8(static_cast<unsigned char>(c));
  }
  if (fd_ >= 0 && buf_.size() >= 65536) flush();
}

void Console::putf(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return;
  if (size_t(n) < sizeof small) {
    put(std::string_view(small, size_t(n)));
    return;
  }
  std::string big(size_t(n) + 1, '\0');
  va_start(args, format);
  vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  big.resize(size_t(n));
  put(big);
}

void Console::flush() {
  if (fd_ < 0) return;
  write_all(fd_, buf_.data(), buf_.size());
  buf_.clear();
}

void log_error(const char* ident, std::string_view text) {
  // <11>: facility user (1) times 8, plus priority err (3).
  char stamp[32] = "";
  std::time_t now = std::time(nullptr);
  struct tm tm;
  if (localtime_r(&now, &tm) != nullptr) std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &tm);
  std::string message = "<11>" + std::string(stamp) + " " + ident + "[" + std::to_string(getpid()) + "]: ";
  for (char c : text.substr(0, 1024)) {
    unsigned char u = static_cast<unsigned char>(c);
    message += u >= 0x20 && u < 0x7F ? c : '?';
  }
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  struct sockaddr_un to = {};
  to.sun_family = AF_UNIX;
  std::strcpy(to.sun_path, "/dev/log");
  sendto(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
         sizeof to);
  ::close(fd);
}

std::string date_key(std::time_t t) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return std::string(6, '?');
  char key[16];
  snprintf(key, sizeof key, "%02d-%s", tm.tm_mday, months[tm.tm_mon]);
  return key;
}

Day local_day(std::time_t now) {
  const std::time_t span = 3 * 86400;  // no local day is longer than a day and a few hours
  int today = ymd(now);
  Day day;
  // Most days are 24 hours from a midnight: checked, that takes four conversions.
  struct tm tm;
  if (localtime_r(&now, &tm) != nullptr) {
    day.first = now - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
    day.end = day.first + 86400;
    if (ymd(day.first) == today && ymd(day.first - 1) != today && ymd(day.end - 1) == today &&
        ymd(day.end) != today)
      return day;
  }
  day.first = first_time_of(today, now - span, now);
  day.end = first_time_of(today + 1, now, now + span);
  return day;
}

}  // namespace dos
