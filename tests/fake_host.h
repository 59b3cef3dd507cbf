// A fake host for fault tests: the files are those of a real temporary
// directory, and rules fail, change or hold what the program does to them,
// each rule naming a file, an operation and what of it the rule covers, as
// SQLite's test VFS injects faults into the real code. A run of list is made
// in process on it (list_run), so no system call's name or number is named.
#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "dos/host.h"
#include "fixture.h"

namespace fake {

/// What the program does to a file, in the host interface's words.
enum class Op {
  kOpen,         ///< an open, for reading or of a directory
  kLook,         ///< a look at what a path names
  kSize,         ///< a look at what an open file is now: its size, identity and times
  kRead,         ///< a read, at an offset or on from the last
  kList,         ///< a directory's listing
  kMakeUnnamed,  ///< an unnamed file made in a directory (the file is the directory)
  kCreate,       ///< a new file or directory created at a name
  kLock,         ///< a lock taken on an open file
  kWrite,        ///< a write to an open file
  kSync,         ///< a sync of an open file or directory
  kLink,         ///< a name given to a file, replacing nothing (by its descriptor, or by another name)
  kRename,       ///< a rename that replaces what stands at the new name
  kRenameNew,    ///< a rename only where nothing stands at the new name
  kRemove,       ///< a name removed
  kSetMode,      ///< an open file's permission bits set
  kSetOwner,     ///< an open file's owner set
  kFileSystem,   ///< a look at the file system that holds an open file
};

/// The name that the operations on an unnamed file give it, below its
/// directory, until it is linked ("Lists/(unnamed)").
inline constexpr const char* kUnnamed = "(unnamed)";

/// The name of an operation, for messages.
const char* name(Op op);

/// What a rule applies to: an operation on a file, and for a read, the
/// records it reaches.
struct Match {
  std::string file = "";  ///< the path's end, as the program names it ("Bbs/DIRMES.SYS"); either name of a rename or
                          ///< link; empty: any file
  Op op = Op::kOpen;
  int64_t record = -1;  ///< for a read: one that reaches this record (bytes 194 * record on); -1: any
};

/// A fault, a change or a hold, on what `match` covers.
struct Rule {
  Match match;
  int error = 0;                           ///< the operation fails with this errno, the file untouched
  int64_t shorter_by = 0;                  ///< a size: answered so many bytes smaller
  int64_t at_most = -1;                    ///< a read: answers at most so many bytes
  bool hold = false;                       ///< the operation waits until release()
  std::function<void()> before = nullptr;  ///< runs just before the operation (a BBS's write, say)
  bool once = false;                       ///< applies to the first operation it covers alone
  int nth = 0;                             ///< when set, applies to the nth operation it covers alone (1: the first)
  /// When set, the rule applies only after an operation that this covers has been made.
  std::optional<Match> after = std::nullopt;
};

/// An operation the program made, in order.
struct Event {
  Op op;
  std::string path = "";  ///< the file's path (the new name for a rename or link)
  std::string from = "";  ///< for a rename or link: the old name ("/proc/self/fd/N" when linked through /proc)
  int64_t offset = -1;    ///< for a read: where
  int64_t length = 0;     ///< for a read or write: how many bytes were asked for
  int error = 0;          ///< the errno it failed with; 0 when it did not
};

/// Whether `match` covers the operation `e`.
bool covers(const Match& match, const Event& e);

/// The real host, with rules. Paths are what the program names them, in
/// the directory the run is made in.
class Host final : public dos::Host {
 public:
  /// Adds a rule; rules are tried in the order they were added, the first that covers an operation applies.
  void add(Rule rule);
  /// Every operation made so far.
  std::vector<Event> events() const;
  /// Waits until an operation is held: false when none is within `seconds`.
  /// A host holds once: after its release, holds no longer wait.
  bool wait_held(int seconds = 20);
  /// Lets the held operation (and every later one a hold covers) go on.
  void release();

  int open_read(const std::string& path) override;
  int open_read_nofollow(const std::string& path) override;
  int open_dir(const std::string& path) override;
  void close(int fd) override;
  int stat_open(int fd, struct stat& st) override;
  int stat_path(const std::string& path, struct stat& st, bool follow) override;
  ssize_t read_at(int fd, int64_t offset, void* buf, size_t n) override;
  ssize_t read_next(int fd, void* buf, size_t n) override;
  int list_dir(const std::string& dir, const std::function<void(const char* name)>& each) override;
  int exists(const std::string& path) override;
  int make_dir(const std::string& path) override;
  std::string current_dir() override;
  int open_unnamed(const std::string& dir) override;
  int create_new(const std::string& path) override;
  int lock(int fd) override;
  ssize_t write(int fd, const void* p, size_t n) override;
  int sync(int fd) override;
  int link_open(int fd, const std::string& path) override;
  int link(const std::string& from, const std::string& to, bool follow) override;
  int rename(const std::string& from, const std::string& to) override;
  int rename_noreplace(const std::string& from, const std::string& to) override;
  int remove(const std::string& path) override;
  int set_mode(int fd, mode_t mode) override;
  int set_owner(int fd, uid_t uid, gid_t gid) override;
  int file_system(int fd, struct statfs& fs) override;
  uid_t user() override;
  mode_t umask() override;
  std::time_t now() override;

 private:
  // What the rule that covers an operation asks of it, once its hold is waited out and its `before` run.
  struct Applied {
    int error = 0;
    int64_t shorter_by = 0, at_most = -1;
  };
  Applied apply(const Event& e);
  // Makes the operation `e` by `call` unless a rule fails it, and records it.
  template <class Call>
  int64_t make(Event e, Call call);
  void rename_open(const std::string& from, const std::string& to);
  std::string path_of(int fd) const;

  dos::Host& real_ = dos::real_host();
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Rule> rules_;
  std::vector<bool> spent_;
  std::vector<int> covered_;  // for each rule, the operations it covered so far
  std::vector<Event> events_;
  std::map<int, std::string> open_;  // each open descriptor's path
  bool held_ = false, released_ = false;
};

/// A run of list made in process on a host, in a directory, in the clock's
/// time zone: its output and exit status. It may run on a thread of its own
/// while the test acts (start, then finish).
class Run {
 public:
  Run(Host& host, const fixture::TempDir& dir, const fixture::Clock& clock,
      std::vector<std::string> args = {"PA3XYZ-1", "x", "0", "0"});
  ~Run();
  /// Writes the listing to `fd` (the caller's, a terminal that fails, say)
  /// instead of to a file in memory: the result's output is then empty.
  void output_to(int fd) { output_ = fd; }
  /// Starts the run on a thread of its own.
  void start();
  /// Waits for a started run (or makes it): what it wrote, and its status.
  fixture::Result finish();

 private:
  void run();
  Host& host_;
  std::string dir_, tz_;
  std::vector<std::string> args_;
  int output_ = -1;
  std::thread thread_;
  fixture::Result result_;
  bool ran_ = false;
};

/// A run made at once: Run(...).finish().
fixture::Result run(Host& host, const fixture::TempDir& dir, const fixture::Clock& clock,
                    std::vector<std::string> args = {"PA3XYZ-1", "x", "0", "0"});

}  // namespace fake
