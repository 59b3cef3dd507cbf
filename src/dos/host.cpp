// The real host: each call of the interface is the one system call it says.

#include "dos/host.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

namespace dos {

namespace {

// Passes each call of the interface to the system and hands back its result with errno untouched,
// so retries (EINTR, short reads) and the meaning of an error stay with the caller. It holds no
// state, so one static instance serves the whole process, reached through a pointer that HostScope
// swaps.
class RealHost final : public Host {
 public:
  int open_read(const std::string& path) override {
    // O_NONBLOCK keeps the open of a FIFO without a writer from hanging, and O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  int open_read_nofollow(const std::string& path) override {
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  }
  int open_dir(const std::string& path) override { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }
  void close(int fd) override { ::close(fd); }
  int stat_open(int fd, struct stat& st) override { return fstat(fd, &st); }
  int stat_path(const std::string& path, struct stat& st, bool follow) override {
    return follow ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
  }
  ssize_t read_at(int fd, int64_t offset, void* buf, size_t n) override { return pread(fd, buf, n, off_t(offset)); }
  ssize_t read_next(int fd, void* buf, size_t n) override { return ::read(fd, buf, n); }

  // Nothing is filtered: `each` gets "." and ".." too. The name belongs to the directory stream,
  // so a callback that keeps it must copy it.
  int list_dir(const std::string& dir, const std::function<void(const char* name)>& each) override {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return errno;
    for (;;) {
      // readdir returns null both at the end and on failure, and only errno tells them apart. It
      // is cleared on each pass because `each` may have left a value in it.
      errno = 0;
      const dirent* e = readdir(d);
      if (e == nullptr) break;
      each(e->d_name);
    }
    // Saved before closedir, which may change errno; 0 here means the listing reached its end.
    int error = errno;
    closedir(d);
    return error;
  }
  int exists(const std::string& path) override { return access(path.c_str(), F_OK); }
  int make_dir(const std::string& path) override { return mkdir(path.c_str(), 0777); }
  std::string current_dir() override {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) == nullptr ? "" : cwd;
  }

  int open_unnamed(const std::string& dir) override {
    // Without O_EXCL, the unnamed file can still be given a name by link_open or link.
    return ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  }
  int create_new(const std::string& path) override {
    return ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  int lock(int fd) override { return flock(fd, LOCK_EX | LOCK_NB); }
  ssize_t write(int fd, const void* p, size_t n) override { return ::write(fd, p, n); }
  int sync(int fd) override { return fsync(fd); }
  int link_open(int fd, const std::string& path) override {
    return linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
  }
  int link(const std::string& from, const std::string& to, bool follow) override {
    if (!follow) return ::link(from.c_str(), to.c_str());
    return linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW);
  }
  int rename(const std::string& from, const std::string& to) override { return ::rename(from.c_str(), to.c_str()); }
  int rename_noreplace(const std::string& from, const std::string& to) override {
    return renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  }
  int remove(const std::string& path) override { return unlink(path.c_str()); }
  int set_mode(int fd, mode_t mode) override { return fchmod(fd, mode); }
  int set_owner(int fd, uid_t uid, gid_t gid) override { return fchown(fd, uid, gid); }
  int file_system(int fd, struct statfs& fs) override { return fstatfs(fd, &fs); }
  uid_t user() override { return geteuid(); }
  mode_t umask() override {
    // The umask can only be read by setting one, so 0 stands in for a moment and the old value
    // goes straight back.
    mode_t old = ::umask(0);
    ::umask(old);
    return old;
  }

  std::time_t now() override { return std::time(nullptr); }
};

RealHost real;
Host* current = &real;

}  // namespace

Host& real_host() { return real; }

Host& host() { return *current; }

// before_ takes the old pointer before the body replaces it, so scopes nest, provided they end in
// reverse order. `h` is not owned and must outlive the scope.
HostScope::HostScope(Host& h) : before_(current) { current = &h; }

HostScope::~HostScope() { current = before_; }

}  // namespace dos
