// The fake host: the real one, with rules that fail, change or hold what it covers.

#include "fake_host.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <stdexcept>

#include "files/record.h"
#include "list/list_run.h"

namespace fake {

// Wraps the real host so that file operations pass through make(), which asks apply() for the
// first rule in force, then fails the operation or calls the real one, and records it as an Event.
// The map open_ ties each descriptor to its current path, so that rules and events name files even
// for calls given only a descriptor. One mutex guards rules, events, paths and hold flags; it is
// never held during a real call, since the callbacks lock it themselves. Run executes list_run on
// such a host, on the caller's thread or its own, and collects its output.
const char* name(Op op) {
  switch (op) {
    case Op::kOpen: return "open";
    case Op::kLook: return "look";
    case Op::kSize: return "size";
    case Op::kRead: return "read";
    case Op::kList: return "listing";
    case Op::kMakeUnnamed: return "unnamed file";
    case Op::kCreate: return "create";
    case Op::kLock: return "lock";
    case Op::kWrite: return "write";
    case Op::kSync: return "sync";
    case Op::kLink: return "link";
    case Op::kRename: return "rename";
    case Op::kRenameNew: return "rename to a new name";
    case Op::kRemove: return "remove";
    case Op::kSetMode: return "mode";
    case Op::kSetOwner: return "owner";
    case Op::kFileSystem: return "file system";
  }
  return "?";
}

namespace {

// The character before the matched end must be a slash: "DIRMES.SYS" names "Bbs/DIRMES.SYS" but
// not "Bbs/OLDDIRMES.SYS". An empty path, as an unknown descriptor has, matches no name.
bool names(const std::string& path, const std::string& file) {
  return !path.empty() && (path == file || (path.size() > file.size() && path.ends_with(file) &&
                                            path[path.size() - file.size() - 1] == '/'));
}

}  // namespace

bool covers(const Match& m, const Event& e) {
  if (m.op != e.op || !(m.file.empty() || names(e.path, m.file) || names(e.from, m.file))) return false;
  if (m.record < 0) return true;
  // The read's byte range must overlap the record's. With 194-byte records, record 1 is bytes 194
  // to 387: a read of 194 bytes at 0 stops just short of it, one of 195 reaches it. Operations
  // without an offset carry -1 and never match a record.
  const int64_t first = m.record * files::kRecordSize;
  return e.offset >= 0 && e.offset < first + files::kRecordSize && e.offset + e.length > first;
}

// The three vectors are parallel, one entry per rule at the same index, so they must grow
// together.
void Host::add(Rule rule) {
  std::lock_guard<std::mutex> lock(mutex_);
  rules_.push_back(std::move(rule));
  spent_.push_back(false);
  covered_.push_back(0);
}

std::vector<Event> Host::events() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return events_;
}

// held_ is never reset, so this returns at once when a hold was reached before the call.
bool Host::wait_held(int seconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(seconds), [this] { return held_; });
}

void Host::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

// Runs on the program's thread before the real call, and may block there on a hold. A rule that
// applies ends the search, so later rules neither act on that operation nor count it.
Host::Applied Host::apply(const Event& e) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (size_t i = 0; i < rules_.size(); ++i) {
    const Rule& r = rules_[i];
    if (spent_[i] || !covers(r.match, e)) continue;
    if (r.after) {
      bool seen = false;
      // Events are added once an operation is finished, failed ones included, so an operation
      // cannot satisfy its own rule's `after`.
      for (const Event& before : events_) seen = seen || covers(*r.after, before);
      if (!seen) continue;
    }
    // Counting comes after the `after` test, so only operations past that point count. With nth =
    // 2, the first covered one raises the count to 1 and falls through to later rules; the second
    // applies.
    if (r.nth > 0 && ++covered_[i] != r.nth) continue;
    // Marked before the wait below, which gives up the mutex: another thread's operation must not
    // use the same rule meanwhile.
    spent_[i] = r.once || r.nth > 0;
    if (r.hold) {
      held_ = true;
      changed_.notify_all();
      // Waiting frees the mutex, so the test can still call release() or events().
      changed_.wait(lock, [this] { return released_; });
    }
    Applied a{r.error, r.shorter_by, r.at_most};
    // Copied while locked, since `r` points into rules_. The callback then runs unlocked: it may
    // take long, and one that used this host would deadlock on the mutex.
    std::function<void()> before = r.before;
    lock.unlock();
    if (before) before();
    return a;
  }
  return {};
}

// Expects `call` to return a negative value and set errno on failure. A rule's error skips `call`
// entirely, so the real file stays untouched.
template <class Call>
int64_t Host::make(Event e, Call call) {
  Applied a = apply(e);
  int64_t result;
  if (a.error != 0) {
    result = -1;
    errno = a.error;
  } else {
    result = call(a);
  }
  // Saved before locking and storing the event, which may change errno, and put back for the
  // caller. After a success it may be stale, so the event takes it only for a negative result.
  const int error = errno;
  if (result < 0) e.error = error;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back(std::move(e));
  }
  errno = error;
  return result;
}

std::string Host::path_of(int fd) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = open_.find(fd);
  return it == open_.end() ? "" : it->second;
}

// Only exact paths change; a file open below a renamed directory keeps its old path here.
void Host::rename_open(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [fd, path] : open_)
    if (path == from) path = to;
}

// An open whose descriptor is remembered with its path.
#define OPENED(call)                            \
  [&](const Applied&) -> int64_t {              \
    int fd = call;                              \
    if (fd >= 0) {                              \
      std::lock_guard<std::mutex> lock(mutex_); \
      open_[fd] = path;                         \
    }                                           \
    return fd;                                  \
  }

// OPENED picks up the local variable named `path`, so each function using it must have one.
int Host::open_read(const std::string& path) { return int(make({Op::kOpen, path}, OPENED(real_.open_read(path)))); }

int Host::open_read_nofollow(const std::string& path) {
  return int(make({Op::kOpen, path}, OPENED(real_.open_read_nofollow(path))));
}

int Host::open_dir(const std::string& path) { return int(make({Op::kOpen, path}, OPENED(real_.open_dir(path)))); }

// The event names the directory, the descriptor the unnamed file: for "Lists", a rule on the
// creation matches "Lists" and one on its sync "Lists/(unnamed)".
int Host::open_unnamed(const std::string& dir) {
  const std::string path = dir + "/" + kUnnamed;  // what its descriptor's operations name until it is linked
  return int(make({Op::kMakeUnnamed, dir}, OPENED(real_.open_unnamed(dir))));
}

int Host::create_new(const std::string& path) { return int(make({Op::kCreate, path}, OPENED(real_.create_new(path)))); }

void Host::close(int fd) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Forgotten before the real close: afterwards another thread's open could get the same number,
    // and its new entry would be erased.
    open_.erase(fd);
  }
  real_.close(fd);
}

int Host::stat_open(int fd, struct stat& st) {
  return int(make({Op::kSize, path_of(fd)}, [&](const Applied& a) -> int64_t {
    int r = real_.stat_open(fd, st);
    // Three 194-byte records, 582 bytes, with shorter_by = 194 are answered as 388.
    if (r == 0) st.st_size -= off_t(a.shorter_by);
    return r;
  }));
}

int Host::stat_path(const std::string& path, struct stat& st, bool follow) {
  return int(make({Op::kLook, path}, [&](const Applied&) -> int64_t { return real_.stat_path(path, st, follow); }));
}

ssize_t Host::read_at(int fd, int64_t offset, void* buf, size_t n) {
  // The event keeps the length asked for, even when at_most shortens the real read. An at_most of
  // 0 reads nothing, which looks like the end of the file.
  Event e{Op::kRead, path_of(fd), "", offset, int64_t(n)};
  return ssize_t(make(e, [&](const Applied& a) -> int64_t {
    return real_.read_at(fd, offset, buf, a.at_most >= 0 ? std::min(n, size_t(a.at_most)) : n);
  }));
}

ssize_t Host::read_next(int fd, void* buf, size_t n) {
  // Seeking by 0 from the current position only asks where the read will start, so that rules on a
  // record work here too.
  Event e{Op::kRead, path_of(fd), "", int64_t(lseek(fd, 0, SEEK_CUR)), int64_t(n)};
  return ssize_t(make(e, [&](const Applied& a) -> int64_t {
    return real_.read_next(fd, buf, a.at_most >= 0 ? std::min(n, size_t(a.at_most)) : n);
  }));
}

int Host::list_dir(const std::string& dir, const std::function<void(const char* name)>& each) {
  int64_t r = make({Op::kList, dir}, [&](const Applied&) -> int64_t {
    // The real call returns its error as a number; it is turned into -1 and errno for make(), and
    // back into a number below.
    errno = real_.list_dir(dir, each);
    return errno == 0 ? 0 : -1;
  });
  return r == 0 ? 0 : errno;
}

int Host::exists(const std::string& path) {
  return int(make({Op::kLook, path}, [&](const Applied&) -> int64_t { return real_.exists(path); }));
}

int Host::make_dir(const std::string& path) {
  return int(make({Op::kCreate, path}, [&](const Applied&) -> int64_t { return real_.make_dir(path); }));
}

std::string Host::current_dir() { return real_.current_dir(); }

int Host::lock(int fd) {
  return int(make({Op::kLock, path_of(fd)}, [&](const Applied&) -> int64_t { return real_.lock(fd); }));
}

ssize_t Host::write(int fd, const void* p, size_t n) {
  // The offset stays -1, so a rule that names a record never covers a write.
  Event e{Op::kWrite, path_of(fd), "", -1, int64_t(n)};
  return ssize_t(make(e, [&](const Applied&) -> int64_t { return real_.write(fd, p, n); }));
}

int Host::sync(int fd) {
  return int(make({Op::kSync, path_of(fd)}, [&](const Applied&) -> int64_t { return real_.sync(fd); }));
}

// On success the descriptor takes the new name, so its later operations, and a rename from that
// name, are followed under it.
int Host::link_open(int fd, const std::string& path) {
  return int(make({Op::kLink, path, path_of(fd)}, [&](const Applied&) -> int64_t {
    int r = real_.link_open(fd, path);
    if (r == 0) {
      std::lock_guard<std::mutex> lock(mutex_);
      open_[fd] = path;
    }
    return r;
  }));
}

int Host::link(const std::string& from, const std::string& to, bool follow) {
  return int(make({Op::kLink, to, from}, [&](const Applied&) -> int64_t {
    int r = real_.link(from, to, follow);
    // A link through /proc names the open file it stands for.
    if (r == 0 && from.starts_with("/proc/self/fd/")) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The prefix is 14 characters long: "/proc/self/fd/7" gives descriptor 7.
      open_[std::atoi(from.c_str() + 14)] = to;
    }
    return r;
  }));
}

int Host::rename(const std::string& from, const std::string& to) {
  return int(make({Op::kRename, to, from}, [&](const Applied&) -> int64_t {
    int r = real_.rename(from, to);
    if (r == 0) rename_open(from, to);
    return r;
  }));
}

int Host::rename_noreplace(const std::string& from, const std::string& to) {
  return int(make({Op::kRenameNew, to, from}, [&](const Applied&) -> int64_t {
    int r = real_.rename_noreplace(from, to);
    if (r == 0) rename_open(from, to);
    return r;
  }));
}

int Host::remove(const std::string& path) {
  return int(make({Op::kRemove, path}, [&](const Applied&) -> int64_t { return real_.remove(path); }));
}

int Host::set_mode(int fd, mode_t mode) {
  return int(make({Op::kSetMode, path_of(fd)}, [&](const Applied&) -> int64_t { return real_.set_mode(fd, mode); }));
}

int Host::set_owner(int fd, uid_t uid, gid_t gid) {
  return int(
      make({Op::kSetOwner, path_of(fd)}, [&](const Applied&) -> int64_t { return real_.set_owner(fd, uid, gid); }));
}

int Host::file_system(int fd, struct statfs& fs) {
  return int(
      make({Op::kFileSystem, path_of(fd)}, [&](const Applied&) -> int64_t { return real_.file_system(fd, fs); }));
}

uid_t Host::user() { return real_.user(); }

mode_t Host::umask() { return real_.umask(); }

std::time_t Host::now() { return real_.now(); }

// Keeps a reference to the host, which must outlive the run, but its own copies of the directory's
// path and the time zone.
Run::Run(Host& host, const fixture::TempDir& dir, const fixture::Clock& clock, std::vector<std::string> args)
    : host_(host), dir_(dir.path), tz_(clock.tz), args_(std::move(args)) {}

Run::~Run() {
  if (thread_.joinable()) {
    // A test that leaves early may have an operation still held; joining without releasing it
    // would wait forever.
    host_.release();
    thread_.join();
  }
}

void Run::start() {
  thread_ = std::thread([this] { run(); });
}

fixture::Result Run::finish() {
  // Joining first means that ran_ and result_ are read only after the thread has written them. A
  // second finish() returns the same result without running again.
  if (thread_.joinable()) thread_.join();
  else if (!ran_) run();
  return result_;
}

// In the run's directory and time zone, its output to a file in memory, as
// the real program's process would be.
void Run::run() {
  ran_ = true;
  std::string before = host_.current_dir();
  int out = output_ >= 0 ? output_ : memfd_create("list-output", MFD_CLOEXEC);
  // The working directory and TZ belong to the whole process: while a started run is under way,
  // the test should use absolute paths and make no second in-process run.
  if (out < 0 || chdir(dir_.c_str()) != 0) throw std::runtime_error("cannot start an in-process run in " + dir_);
  setenv("TZ", tz_.c_str(), 1);
  tzset();
  std::vector<char*> argv = {const_cast<char*>(LIST_BINARY)};
  for (std::string& a : args_) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The closing null is not counted: four arguments make six entries and a count of 5. The
  // pointers lead into args_, which must not change during the call.
  result_.status = list::list_run(host_, out, int(argv.size() - 1), argv.data());
  if (chdir(before.c_str()) != 0) result_.status = -1;
  // The caller's descriptor is neither read back nor closed.
  if (out == output_) return;
  char block[65536];
  // Reads by offset from 0, because writing has left the file's own position at the end.
  for (off_t at = 0;;) {
    ssize_t n = pread(out, block, sizeof block, at);
    if (n <= 0) break;
    result_.out.append(block, size_t(n));
    at += n;
  }
  ::close(out);
}

fixture::Result run(Host& host, const fixture::TempDir& dir, const fixture::Clock& clock,
                    std::vector<std::string> args) {
  return Run(host, dir, clock, std::move(args)).finish();
}

}  // namespace fake
