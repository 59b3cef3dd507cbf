#include "dos/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace dos {

namespace {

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

const Listing& listing_of(const char* dir, const struct stat& st) {
  static std::unordered_map<std::string, Listing> seen;
  Listing& l = seen[dir];
  if (l.dev == st.st_dev && l.ino == st.st_ino && l.mtime.tv_sec == st.st_mtim.tv_sec &&
      l.mtime.tv_nsec == st.st_mtim.tv_nsec)
    return l;
  l = Listing{st.st_dev, st.st_ino, st.st_mtim, {}};
  if (DIR* d = opendir(dir)) {
    while (const dirent* e = readdir(d)) l.names.emplace_back(e->d_name);
    closedir(d);
  }
  std::sort(l.names.begin(), l.names.end());
  return l;
}

// The entry of `dir` that `name` stands for: the exact name, else the first
// name in byte order that equals it ignoring case, else `name` as written.
std::string resolve(const std::string& dir, std::string_view name) {
  std::string exact = join(dir, name);
  struct stat st;
  if (name == "." || name == ".." || lstat(exact.c_str(), &st) == 0) return exact;
  const char* dir_path = dir.empty() ? "." : dir.c_str();
  if (stat(dir_path, &st) != 0) return exact;
  for (const std::string& candidate : listing_of(dir_path, st).names)
    if (same_name(candidate, name)) return join(dir, candidate);
  return exact;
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

// Opens a host path for reading; directories cannot be opened, as on DOS.
int open_file(const std::string& host, struct stat& st) {
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool no_write_bit(const struct stat& st) { return (st.st_mode & 0222) == 0; }

bool write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= size_t(w);
  }
  return true;
}

// Appends `text` to `out` with every LF written as CR LF.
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

std::string host_path(std::string_view p) {
  if (p.empty()) return {};
  size_t i = 0;
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')))
    i = 2;
  bool absolute = i < p.size() && is_separator(p[i]);
  // Where every name exists as written, it is what the lookup would find.
  std::string plain = plain_path(p, i, absolute);
  struct stat st;
  if (!plain.empty() && lstat(plain.c_str(), &st) == 0) return plain;
  std::string host = absolute ? "/" : "";
  while (i < p.size()) {
    size_t j = i;
    while (j < p.size() && !is_separator(p[j])) ++j;
    if (j > i) host = resolve(host, p.substr(i, j - i));
    i = j + 1;
  }
  return host.empty() ? "." : host;
}

bool exists(std::string_view dos_path) {
  std::string host = host_path(dos_path);
  return !host.empty() && access(host.c_str(), F_OK) == 0;
}

bool make_dir(std::string_view dos_path) {
  std::string host = host_path(dos_path);
  return !host.empty() && mkdir(host.c_str(), 0777) == 0;
}

bool BinaryFile::open(std::string_view dos_path, bool update) {
  close();
  struct stat st;
  fd_ = open_file(host_path(dos_path), st);
  if (fd_ >= 0 && update && no_write_bit(st)) close();
  length_ = fd_ >= 0 ? int64_t(st.st_size) : -1;
  return fd_ >= 0;
}

void BinaryFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  length_ = -1;
}

size_t BinaryFile::read_at(int64_t offset, void* buf, size_t n) const {
  size_t done = 0;
  while (fd_ >= 0 && offset >= 0 && done < n) {
    ssize_t r = pread(fd_, static_cast<char*>(buf) + done, n - done, off_t(offset) + off_t(done));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    done += size_t(r);
  }
  return done;
}

bool TextReader::open(std::string_view dos_path) {
  close();
  struct stat st;
  fd_ = open_file(host_path(dos_path), st);
  return fd_ >= 0;
}

void TextReader::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ended_ = false;
  pos_ = len_ = 0;
}

int TextReader::next_byte() {
  if (pos_ == len_) {
    ssize_t r;
    do r = ::read(fd_, buf_, sizeof buf_);
    while (r < 0 && errno == EINTR);
    if (r <= 0) return -1;
    pos_ = 0;
    len_ = size_t(r);
  }
  return buf_[pos_++];
}

bool TextReader::read_line(std::string& line) {
  line.clear();
  while (fd_ >= 0 && !ended_ && line.size() < 254) {
    int c = next_byte();
    if (c < 0 || c == 0x1A) {
      ended_ = true;
      break;
    }
    if (c == '\r') continue;
    line += char(c);
    if (c == '\n') break;
  }
  return !line.empty();
}

bool replace_text_file(std::string_view dos_path, std::string_view text) {
  std::string host = host_path(dos_path);
  if (host.empty()) return false;
  size_t slash = host.rfind('/');
  std::string dir = slash == std::string::npos ? "." : host.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? host : host.substr(slash + 1);

  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || no_write_bit(st)) return false;
  mode_t old_umask = umask(0);
  umask(old_umask);
  mode_t mode = 0666 & ~old_umask;
  if (lstat(host.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return false;
    if (S_ISREG(st.st_mode)) {
      if (no_write_bit(st)) return false;
      mode = st.st_mode & 07777;
    }
  }

  std::string bytes;
  append_dos_text(bytes, text);
  // The dot keeps the temporary name apart from every call.
  std::string temp = join(dir, "." + base + ".XXXXXX");
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = write_all(fd, bytes.data(), bytes.size()) && fchmod(fd, mode) == 0 && fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && rename(temp.c_str(), host.c_str()) == 0;
  if (!ok) {
    unlink(temp.c_str());
    return false;
  }
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    ::close(dfd);
  }
  return true;
}

Console::Console(int fd) : fd_(fd) {
  buf_.reserve(16384);
  // A terminal that went away must not end the run before the user list file is kept.
  if (fd_ >= 0) signal(SIGPIPE, SIG_IGN);
}

void Console::put(std::string_view bytes) {
  append_dos_text(buf_, bytes);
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
  day.first = first_time_of(today, now - span, now);
  day.end = first_time_of(today + 1, now, now + span);
  return day;
}

}  // namespace dos
