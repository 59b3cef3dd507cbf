// The host as the program meets it: what it does to files, directories and
// the clock, behind one interface, so that a test can put a fake host in the
// real one's place and fail or hold any of it (ninja's DiskInterface). The
// decisions (what a failure means, which fallback a replace takes) stay
// above it; each call is one host call and answers as that call does:
// -1 (or an errno) with errno set on failure.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

struct statfs;

namespace dos {

/// The host's files and clock.
class Host {
 public:
  virtual ~Host() = default;

  /// Opens a file for reading without blocking on it; a descriptor, or -1.
  virtual int open_read(const std::string& path) = 0;
  /// As open_read, but a symbolic link at the path's end is refused (ELOOP).
  virtual int open_read_nofollow(const std::string& path) = 0;
  /// Opens a directory, to sync it once an entry of it changed.
  virtual int open_dir(const std::string& path) = 0;
  /// Closes a descriptor.
  virtual void close(int fd) = 0;
  /// What an open file is now: its kind, mode, owner, identity and size.
  virtual int stat_open(int fd, struct stat& st) = 0;
  /// What a path names, through a link at its end (`follow`) or the link itself.
  virtual int stat_path(const std::string& path, struct stat& st, bool follow) = 0;
  /// Reads up to `n` bytes from `offset`: how many (0 at the end), or -1.
  virtual ssize_t read_at(int fd, int64_t offset, void* buf, size_t n) = 0;
  /// Reads up to `n` bytes from where the last read of the descriptor ended.
  virtual ssize_t read_next(int fd, void* buf, size_t n) = 0;

  /// Hands each name of a directory to `each`, in the directory's order: 0,
  /// or the errno of the open or the listing that failed.
  virtual int list_dir(const std::string& dir, const std::function<void(const char* name)>& each) = 0;
  /// Whether anything stands at a path: 0, or -1.
  virtual int exists(const std::string& path) = 0;
  /// Creates a directory (mode 0777 less the umask).
  virtual int make_dir(const std::string& path) = 0;
  /// The current directory, or empty when it cannot be had.
  virtual std::string current_dir() = 0;

  /// An unnamed file in a directory, for writing and reading back.
  virtual int open_unnamed(const std::string& dir) = 0;
  /// Creates a file for writing where nothing stands, never through a link (mode 0600).
  virtual int create_new(const std::string& path) = 0;
  /// Locks an open file for this descriptor without waiting (EWOULDBLOCK when another holds it).
  virtual int lock(int fd) = 0;
  /// Writes up to `n` bytes: how many, or -1.
  virtual ssize_t write(int fd, const void* p, size_t n) = 0;
  /// Puts an open file's bytes, or a directory's entries, on the disk.
  virtual int sync(int fd) = 0;
  /// Gives an open unnamed file a name, replacing nothing.
  virtual int link_open(int fd, const std::string& path) = 0;
  /// A second name `to` for the file at `from`, replacing nothing; `follow`:
  /// through a link at `from` (/proc's names of open files are such links).
  virtual int link(const std::string& from, const std::string& to, bool follow) = 0;
  /// Renames `from` to `to`, replacing what stands there.
  virtual int rename(const std::string& from, const std::string& to) = 0;
  /// Renames `from` to `to` only where nothing stands (EINVAL where the file system cannot promise it).
  virtual int rename_noreplace(const std::string& from, const std::string& to) = 0;
  /// Removes a name.
  virtual int remove(const std::string& path) = 0;
  /// Sets an open file's permission bits.
  virtual int set_mode(int fd, mode_t mode) = 0;
  /// Sets an open file's owner and group.
  virtual int set_owner(int fd, uid_t uid, gid_t gid) = 0;
  /// The kind of the file system that holds an open file.
  virtual int file_system(int fd, struct statfs& fs) = 0;
  /// The user the program runs as (its effective uid).
  virtual uid_t user() = 0;
  /// The permission bits that new files lose (the umask).
  virtual mode_t umask() = 0;

  /// The time now.
  virtual std::time_t now() = 0;
};

/// The real host: each call is the system call it names.
Host& real_host();

/// The host the platform layer calls: the real one unless a HostScope put another in place.
Host& host();

/// Puts a host in place of the one before it while it lives (one run, in process).
class HostScope {
 public:
  explicit HostScope(Host& h);
  ~HostScope();
  HostScope(const HostScope&) = delete;
  HostScope& operator=(const HostScope&) = delete;

 private:
  Host* before_;
};

}  // namespace dos
