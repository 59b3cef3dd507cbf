// Failures of the host, as a hostile environment makes them: every operation
// of a rewriting run failed in turn (on the fake host, tests/fake_host.h) and
// every system call of the real program killed in turn (under strace), a
// sysop's edit while a run is in flight, special files in the program's way,
// and resource limits. The promises: exit 0, nothing outside the user list
// file created or changed, no temporary left, the user list file old or
// exactly new, and an answer that is the normal one or says "Error".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "fake_host.h"
#include "files/message_dir.h"
#include "files/record.h"
#include "fixture.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

const std::string kOld = "000100\r\nNEWS\r\nWX\r\n";
const std::string kNew = "000200\r\nNEWS\r\nWX\r\n";
const std::vector<std::string> kArgs = {"PA3XYZ-1", "x", "0", "0"};

// A BBS whose directories differ in case from LIST.CFG's, so that every
// lookup goes through a directory listing, and a user list file to rewrite.
void make_bbs(const TempDir& d, const Clock& c) {
  d.write("LIST.CFG", "LISTDIR: lists\r\nSYSTEMDIR: bbs\r\n");
  Msg news;
  news.number = 150;
  news.route = "NEWS";
  news.date = c.at(-2);
  Msg mail;
  mail.type = 'P';
  mail.number = 151;
  mail.to = "PA3XYZ";
  mail.date = c.at(-1);
  d.write("Bbs/DIRMES.SYS", dirmes(200, {news, mail}));
  d.write("Bbs/INF.SYS", inf({"Jan"}));
  d.write("Lists/PA3XYZ", kOld);
}

// Every entry with its type, mode and bytes, but the user list file.
std::map<std::string, std::string> snapshot(const TempDir& d) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(d.path)) {
    std::string name = fs::relative(e.path(), d.path).string();
    if (name == "Lists/PA3XYZ") continue;
    struct stat st;
    lstat(e.path().c_str(), &st);
    out[name] = std::to_string(st.st_mode) + ":" + (S_ISREG(st.st_mode) ? d.read(name) : "");
  }
  return out;
}

// Fault tests need strace and the plain static program: a checker's or a
// dynamic loader's own system calls would be failed too.
#define NEEDS_STRACE()                                                                  \
  do {                                                                                  \
    if (!strace::usable()) GTEST_SKIP() << "needs strace and the plain static program"; \
  } while (0)

// The files as the program names them (LIST.CFG's directories differ in case).
const std::string kDirmes = "Bbs/DIRMES.SYS";
const std::string kInf = "Bbs/INF.SYS";
const std::string kUserListFile = "Lists/PA3XYZ";
const std::string kTemporary = "Lists/.PA3XYZ.list-tmp";

Result traced(const TempDir& d, const Clock& c, const strace::Options& o,
              const std::vector<std::string>& args = kArgs) {
  return strace::run(d.path, c.tz, o, LIST_BINARY, args);
}

// Starts list under strace and returns at once; its standard output goes to
// the file "out", strace's log to "trace".
pid_t start_traced(const TempDir& d, const Clock& c, strace::Options o) {
  o.log = d / "trace";
  return strace::start(d.path, c.tz, o, LIST_BINARY, kArgs, d / "out");
}

// A delay long enough for the test's action while the call is held: the
// test starts it once the call is reached, so it needs no more than a margin.
const std::string kHold = "delay_enter=1500000";

// The system calls of a normal run, in order, as strace names them, with
// the first argument of each.
std::vector<std::pair<std::string, std::string>> calls_of_a_run() {
  TempDir d;
  Clock c = noon_clock();
  make_bbs(d, c);
  std::string log = d / "trace";
  traced(d, c, {.log = log});
  std::vector<std::pair<std::string, std::string>> calls;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string pid, rest;
    words >> pid;
    std::getline(words >> std::ws, rest);
    size_t paren = rest.find('(');
    if (paren == std::string::npos || rest.starts_with("+++")) continue;
    size_t comma = rest.find_first_of(",)", paren);
    calls.emplace_back(rest.substr(0, paren), rest.substr(paren + 1, comma - paren - 1));
  }
  return calls;
}

std::map<std::string, int> counts_of(const std::vector<std::pair<std::string, std::string>>& calls) {
  std::map<std::string, int> counts;
  for (const auto& c : calls) ++counts[c.first];
  return counts;
}

bool is_temporary(const std::string& name) { return name.find("/.PA3XYZ.") != std::string::npos; }

}  // namespace

// Every operation of a rewriting run on its files, failed in turn with each
// errno it may meet, and its write to a terminal that is full: the run keeps
// the promises.
TEST(Faults, EveryOperationFailedInTurnKeepsThePromises) {
  std::string normal;
  std::vector<fake::Event> events;  // a normal run's operations, in order
  {
    TempDir d;
    Clock c = noon_clock();
    make_bbs(d, c);
    fake::Host host;
    normal = fake::run(host, d, c).out;
    ASSERT_EQ(d.read("Lists/PA3XYZ"), kNew);
    events = host.events();
  }
  // The message directory's length taken again after the listing: the last look at the open DIRMES.SYS.
  size_t remeasure = events.size();
  for (size_t k = 0; k < events.size(); ++k)
    if (events[k].op == fake::Op::kSize && events[k].path == kDirmes) remeasure = k;
  ASSERT_LT(remeasure, events.size());
  const std::map<fake::Op, std::vector<int>> errors = {
      {fake::Op::kOpen, {EIO, EACCES, EMFILE}},
      {fake::Op::kLook, {EIO, EACCES}},
      {fake::Op::kSize, {EIO}},
      {fake::Op::kRead, {EIO, EINTR}},
      {fake::Op::kList, {EIO}},
      {fake::Op::kMakeUnnamed, {EIO, ENOSPC}},
      {fake::Op::kCreate, {EIO, ENOSPC}},
      {fake::Op::kLock, {EIO}},
      {fake::Op::kWrite, {EIO, ENOSPC, EINTR}},
      {fake::Op::kSync, {EIO}},
      {fake::Op::kLink, {EIO}},
      {fake::Op::kRename, {EIO}},
      {fake::Op::kRenameNew, {EIO}},
      {fake::Op::kRemove, {EIO}},
      {fake::Op::kSetMode, {EIO}},
      {fake::Op::kSetOwner, {EIO}},
  };
  std::map<std::string, std::array<int, 4>> table;  // per operation and errno: normal, error, broken, runs
  const testing::TestResult* result = testing::UnitTest::GetInstance()->current_test_info()->result();
  for (size_t k = 0; k < events.size(); ++k) {
    const fake::Event& at = events[k];
    auto it = errors.find(at.op);
    if (it == errors.end()) continue;
    // The operation by its file and its place among that file's operations of its kind.
    const fake::Match match = {at.path, at.op};
    int nth = 0;
    for (size_t i = 0; i <= k; ++i) nth += fake::covers(match, events[i]);
    for (int e : it->second) {
      const int failures = result->total_part_count();
      TempDir d;
      Clock c = noon_clock();
      make_bbs(d, c);
      auto before = snapshot(d);
      fake::Host host;
      host.add({.match = match, .error = e, .nth = nth});
      Result r = fake::run(host, d, c);
      const std::string what =
          std::string(fake::name(at.op)) + " " + at.path + " #" + std::to_string(nth) + " " + strerrorname_np(e);
      EXPECT_EQ(r.status, 0) << what;
      EXPECT_EQ(snapshot(d), before) << what;
      for (const std::string& name : d.tree()) EXPECT_FALSE(is_temporary(name)) << what << ": " << name;
      std::string file = d.read("Lists/PA3XYZ");
      EXPECT_TRUE(file == kOld || file == kNew) << what << ": " << file;
      std::array<int, 4>& row = table[std::string(fake::name(at.op)) + " " + strerrorname_np(e)];
      ++row[3];
      if (e == EINTR) {
        EXPECT_EQ(r.out, normal) << what << ": an interrupted call is made again";
        EXPECT_EQ(file, kNew) << what;
        ++row[0];
      } else if (r.out == normal) {
        // A directory whose length cannot be taken again may have changed: the number line stays.
        EXPECT_EQ(file, k == remeasure ? kOld : kNew) << what << ": the normal answer with the file not rewritten";
        ++row[0];
      } else {
        EXPECT_NE(r.out.find("Error"), std::string::npos) << what << ": " << r.out;
        // A failed rewrite keeps the old file; only the directory's sync
        // comes after the new one is in place.
        if (r.out.find("Could'n create file") != std::string::npos &&
            !(at.op == fake::Op::kSync && at.path == "Lists")) {
          EXPECT_EQ(file, kOld) << what << ": the error, but the file replaced";
        }
        ++row[1];
      }
      row[2] += result->total_part_count() > failures;
    }
  }
  {
    // The listing did not reach the user: it is not counted as seen.
    TempDir d;
    Clock c = noon_clock();
    make_bbs(d, c);
    auto before = snapshot(d);
    int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    fake::Host host;
    fake::Run run(host, d, c);
    run.output_to(full);
    EXPECT_EQ(run.finish().status, 0) << "a full terminal";
    close(full);
    EXPECT_EQ(snapshot(d), before) << "a full terminal";
    EXPECT_EQ(d.read("Lists/PA3XYZ"), kOld) << "a full terminal";
  }
  std::ostringstream out;
  out << "operation and errno            runs  normal  error  broken\n";
  for (const auto& [name, row] : table) {
    char line[128];
    std::snprintf(line, sizeof line, "%-30s %4d  %6d  %5d  %6d\n", name.c_str(), row[3], row[0], row[1], row[2]);
    out << line;
  }
  std::cout << out.str();
}

// End to end on the real program, one of each kind of fault on its real
// system calls: a failed open, a failed read of the scan, a failed rename.
// The promises as above; the answer the error.
TEST(Faults, FailedSystemCallsOfTheRealProgram) {
  NEEDS_STRACE();
  struct Case {
    const char* what;
    strace::Options o;
    std::string answer;  // what the output ends with
  } cases[] = {
      {"a failed open",
       {.paths = {kUserListFile}, .calls = "openat", .injects = {"openat:error=EIO"}},
       error("Couldn't read file 'LISTS\\PA3XYZ'.")},
      // The first read is the header's.
      {"a failed read of the scan",
       {.paths = {kDirmes}, .calls = "pread64", .injects = {"pread64:error=EIO:when=2+"}},
       error("Couldn't read file 'BBS\\DIRMES.SYS'.")},
      {"a failed rename",
       {.paths = {kTemporary}, .calls = "rename", .injects = {"rename:error=EIO"}},
       error("Could'n create file 'LISTS\\PA3XYZ'.") + "\a"},
  };
  for (const Case& k : cases) {
    TempDir d;
    Clock c = noon_clock();
    make_bbs(d, c);
    auto before = snapshot(d);
    Result r = traced(d, c, k.o);
    EXPECT_EQ(r.status, 0) << k.what;
    ASSERT_GE(r.out.size(), k.answer.size()) << k.what << ": " << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - k.answer.size()), k.answer) << k.what << ": " << r.out;
    EXPECT_EQ(snapshot(d), before) << k.what;
    EXPECT_EQ(d.read("Lists/PA3XYZ"), kOld) << k.what;
    for (const std::string& name : d.tree()) EXPECT_FALSE(is_temporary(name)) << k.what << ": " << name;
  }
}

TEST(Faults, AKillAtAnySystemCallLeavesAWholeFileAndTheNextRewriteCleansUp) {
  NEEDS_STRACE();
  auto counts = counts_of(calls_of_a_run());
  int kills = 0, torn = 0, left = 0, left_after = 0;
  for (const auto& [call, count] : counts) {
    if (call == "execve" || call == "exit_group") continue;
    for (int n = 1; n <= count; ++n) {
      TempDir d;
      Clock c = noon_clock();
      make_bbs(d, c);
      traced(d, c, {.calls = call, .injects = {call + ":signal=SIGKILL:when=" + std::to_string(n)}});
      ++kills;
      std::string file = d.read("Lists/PA3XYZ");
      if (file != kOld && file != kNew) ++torn;
      EXPECT_TRUE(file == kOld || file == kNew) << call << " #" << n << ": " << file;
      for (const std::string& name : d.tree()) left += is_temporary(name);
      // The BBS moves on: the next run rewrites the file again.
      std::string dirmes = d.read("Bbs/DIRMES.SYS");
      dirmes[2] = char(44);  // the header's last number 300
      dirmes[3] = char(1);
      d.write("Bbs/DIRMES.SYS", dirmes);
      run_list(d.path, kArgs, c.tz);
      EXPECT_EQ(d.read("Lists/PA3XYZ"), "000300\r\nNEWS\r\nWX\r\n") << call << " #" << n;
      std::vector<std::string> lists;
      for (const auto& e : fs::directory_iterator(d / "Lists")) lists.push_back(e.path().filename());
      left_after += int(lists.size()) - 1;
      EXPECT_EQ(lists, std::vector<std::string>{"PA3XYZ"}) << call << " #" << n;
    }
  }
  std::cout << "kill points " << kills << ", torn " << torn << ", temporaries left " << left
            << ", left after the next rewrite " << left_after << "\n";
}

namespace {

// Starts `run` on its host held as its rewrite begins, at the open of the
// list directory (the listing written, the user list file read long
// before), and returns once it is held: host.release() lets it go on.
void start_held_rewrite(fake::Host& host, fake::Run& run) {
  host.add({.match = {"Lists", fake::Op::kOpen}, .hold = true});
  run.start();
  EXPECT_TRUE(host.wait_held()) << "the run never began its rewrite";
}

// Starts list under strace held at its first read of DIRMES.SYS (the file
// is open, nothing of it read), and returns once that read is reached.
pid_t start_run_held_in_dirmes(const TempDir& d, const Clock& c) {
  pid_t pid = start_traced(d, c, {.paths = {kDirmes}, .calls = "pread64", .injects = {"pread64:" + kHold + ":when=1"}});
  EXPECT_TRUE(strace::wait_for_entry(d / "trace", "pread64")) << "the run never read DIRMES.SYS";
  return pid;
}

}  // namespace

TEST(Faults, ASysopsEditDuringARunIsKept) {
  const std::string edited = kOld + "SPORT\r\n";
  for (bool by_rename : {false, true}) {
    TempDir d;
    Clock c = noon_clock();
    make_bbs(d, c);
    fake::Host host;
    fake::Run run(host, d, c);
    start_held_rewrite(host, run);
    if (by_rename) {
      d.write("Lists/PA3XYZ.new", edited);
      fs::rename(d / "Lists/PA3XYZ.new", d / "Lists/PA3XYZ");
    } else {
      std::ofstream(d / "Lists/PA3XYZ", std::ios::app | std::ios::binary) << "SPORT\r\n";
    }
    host.release();
    Result r = run.finish();
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("Gevonden berichten: 2"), std::string::npos);
    EXPECT_EQ(d.read("Lists/PA3XYZ"), edited) << (by_rename ? "rename-over" : "in place");
    run_list(d.path, kArgs, c.tz);
    EXPECT_EQ(d.read("Lists/PA3XYZ"), kNew + "SPORT\r\n") << "the next run rewrites it";
    EXPECT_EQ(d.tree(),
              (std::vector<std::string>{"Bbs", "Bbs/DIRMES.SYS", "Bbs/INF.SYS", "LIST.CFG", "Lists", "Lists/PA3XYZ"}));
  }
}

// On a file system whose timestamps count whole seconds, an edit within the
// second the run read the file in leaves its times as they were: its size
// tells it apart. The list directory is such a file system (ext2 with small
// inodes), mounted in a mount namespace of the test's own.
TEST(Faults, AnEditThatKeepsTheTimesOfACoarseFileSystemIsKept) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no mount namespace of our own here";
  TempDir d;
  Clock c = noon_clock();
  fs::resize_file((d.write("ext2.img", ""), d / "ext2.img"), 16 << 20);
  fs::create_directory(d / "Lists");
  if (run_program("/usr/sbin/mkfs.ext2", d.path, {"-q", "-F", "-I", "128", "ext2.img"}, c.tz).status != 0 ||
      run_program("/usr/bin/mount", d.path, {"-o", "loop", "ext2.img", "Lists"}, c.tz).status != 0)
    GTEST_SKIP() << "cannot make or mount an ext2 file system here";
  make_bbs(d, c);
  const std::string edited = kOld + "SPORT\r\n";
  bool within_a_second = false;
  // A run and its edit take milliseconds: one that a second's tick splits is
  // made again at once, no wait for the next second.
  for (int attempt = 0; attempt < 3 && !within_a_second; ++attempt) {
    d.write(kUserListFile, kOld);
    struct stat before, after;
    ASSERT_EQ(stat((d / kUserListFile).c_str(), &before), 0);
    ASSERT_EQ(before.st_mtim.tv_nsec, 0) << "the file system keeps fine timestamps";
    fake::Host host;
    fake::Run run(host, d, c);
    start_held_rewrite(host, run);
    std::ofstream(d / kUserListFile, std::ios::app | std::ios::binary) << "SPORT\r\n";
    ASSERT_EQ(stat((d / kUserListFile).c_str(), &after), 0);
    within_a_second = after.st_mtim.tv_sec == before.st_mtim.tv_sec && after.st_ctim.tv_sec == before.st_ctim.tv_sec;
    host.release();
    EXPECT_EQ(run.finish().status, 0);
    if (within_a_second) {
      EXPECT_EQ(d.read(kUserListFile), edited) << "the edit kept";
    }
  }
  EXPECT_TRUE(within_a_second) << "no run and edit fitted into a second";
  umount2((d / "Lists").c_str(), MNT_DETACH);
}

// The BBS repacks DIRMES.SYS by rename while a run is under way: the count,
// the header and the scan all come from the file the run opened.
TEST(Faults, ARepackDuringARunIsNotSeen) {
  NEEDS_STRACE();
  TempDir d;
  Clock c = noon_clock();
  make_bbs(d, c);
  std::vector<Msg> old_msgs;
  for (int i = 0; i < 9; ++i) {
    Msg m;
    m.number = 150 + i;
    m.route = "NEWS";
    m.date = c.at(-2);
    old_msgs.push_back(m);
  }
  d.write("Bbs/DIRMES.SYS", dirmes(200, old_msgs));
  pid_t pid = start_run_held_in_dirmes(d, c);
  d.write("new.tsv", "number\tdate\n300\t0\n");
  Result make = run_program(BBSFILE_BINARY, d.path, {"make", "Bbs", "--messages", "new.tsv", "--force"}, c.tz);
  ASSERT_EQ(make.status, 0) << make.err;
  EXPECT_EQ(strace::finish(pid), 0);
  EXPECT_NE(d.read("out").find("Gevonden berichten: 9 "), std::string::npos) << d.read("out");
  EXPECT_EQ(d.read("Lists/PA3XYZ"), kNew) << "the old file's last number";
}

namespace {

// A run that blocks or spins is killed, and so fails its test.
void five_seconds_at_most() { alarm(5); }

}  // namespace

// FIFOs and devices never block or spin: each run answers at once.
TEST(Faults, SpecialFilesAreAnsweredAtOnce) {
  struct Place {
    std::string path;
    std::string answer;  // what the output must hold
  } places[] = {
      {"LIST.CFG", "Error: File 'LIST.CFG' not found."},
      {"Bbs/DIRMES.SYS", "Error: File 'BBS\\DIRMES.SYS' not found."},
      {"Bbs/INF.SYS", "Error: File 'BBS\\INF.SYS' not found."},
      {"Lists/PA3XYZ", "LC: *\r\r\n"},
  };
  const char* const specials[] = {"fifo", "/dev/zero", "/dev/full", "/dev/urandom"};
  double slowest = 0;
  for (const Place& p : places) {
    for (const char* special : specials) {
      TempDir d;
      Clock c = noon_clock();
      make_bbs(d, c);
      fs::remove(d / p.path);
      if (std::string(special) == "fifo") ASSERT_EQ(mkfifo((d / p.path).c_str(), 0644), 0);
      else fs::create_symlink(special, d / p.path);
      auto start = std::chrono::steady_clock::now();
      Result r = run_list(d.path, kArgs, c.tz, five_seconds_at_most);
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      std::string what = p.path + " as " + special;
      EXPECT_EQ(r.status, 0) << what;
      slowest = std::max(slowest, seconds);
      EXPECT_NE(r.out.find(p.answer), std::string::npos) << what << ": " << r.out;
      if (p.path == "Lists/PA3XYZ") {
        EXPECT_NE(r.out.find("Error: Could'n create file 'LISTS\\PA3XYZ'."), std::string::npos) << what;
      }
      struct stat st;
      ASSERT_EQ(lstat((d / p.path).c_str(), &st), 0) << what;
      EXPECT_TRUE(std::string(special) == "fifo" ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode)) << what;
    }
  }
  std::cout << "slowest run: " << slowest << " s\n";
}

namespace {

void file_size_limit_of_one_byte() {
  struct rlimit limit = {1, 1};
  setrlimit(RLIMIT_FSIZE, &limit);
}

void address_space_of_48_mib() {
  struct rlimit limit = {48 << 20, 48 << 20};
  setrlimit(RLIMIT_AS, &limit);
}

// One-letter groups, each on its line, to about `bytes`.
std::string one_letter_groups(size_t bytes) {
  std::string text = "000100\r\n";
  text.reserve(bytes + 8);
  for (size_t i = 0; text.size() < bytes; ++i) {
    text += char('A' + i % 26);
    text += "\r\n";
  }
  return text;
}

}  // namespace

TEST(Faults, AFileSizeLimitIsAFailedWrite) {
  if (under_checker()) GTEST_SKIP() << "a checker writes files of its own under the limit";
  TempDir d;
  Clock c = noon_clock();
  make_bbs(d, c);
  Result r = run_list(d.path, kArgs, c.tz, file_size_limit_of_one_byte);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Gevonden berichten: 2"), std::string::npos);
  EXPECT_NE(r.out.find("Error: Could'n create file 'LISTS\\PA3XYZ'."), std::string::npos);
  EXPECT_EQ(d.read("Lists/PA3XYZ"), kOld);
  EXPECT_EQ(d.tree(),
            (std::vector<std::string>{"Bbs", "Bbs/DIRMES.SYS", "Bbs/INF.SYS", "LIST.CFG", "Lists", "Lists/PA3XYZ"}));
}

TEST(Faults, RunningOutOfMemoryIsAnError) {
  if (under_checker() || emulated()) GTEST_SKIP() << "RLIMIT_AS: a checker or an emulator needs more address space";
  TempDir d;
  Clock c = noon_clock();
  make_bbs(d, c);
  const std::string big = one_letter_groups(60 << 20);
  d.write("Lists/PA3XYZ", big);
  Result r = run_list(d.path, kArgs, c.tz, address_space_of_48_mib);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, dos_text("\r\n \xFE"
                            "Error: Out of memory.\r\n"));
  EXPECT_TRUE(d.read("Lists/PA3XYZ") == big);
}

TEST(Faults, TenMegabytesOfGroupsFitInFortyFourMebibytes) {
  if (under_checker() || emulated()) GTEST_SKIP() << "peak RSS: a checker's or an emulator's memory would be measured";
  TempDir d;
  Clock c = noon_clock();
  make_bbs(d, c);
  const std::string groups = one_letter_groups(10'000'000);
  d.write("Lists/PA3XYZ", groups);
  Result r = run_program(RSS_BINARY, d.path, {d / "rss", LIST_BINARY, "PA3XYZ-1", "x", "0", "0"}, c.tz);
  EXPECT_EQ(r.status, 0);
  long kib = std::stol(d.read("rss"));
  std::cout << "peak RSS with a 10 MB user list file: " << kib << " KiB\n";
  EXPECT_LE(kib, 44 * 1024);
  EXPECT_TRUE(d.read("Lists/PA3XYZ") == "000200\r\n" + groups.substr(8)) << "every group is kept";
}

// Two first runs racing to make the list directory both list.
TEST(Faults, RunsRacingToMakeTheListDirectoryAllList) {
  for (int round = 0; round < 5; ++round) {
    TempDir d;
    Clock c = noon_clock();
    make_bbs(d, c);
    fs::remove_all(d / "Lists");
    std::vector<pid_t> pids;
    for (int i = 0; i < 16; ++i) {
      pid_t pid = fork();
      if (pid == 0) {
        int fd = open((d / ("out" + std::to_string(i))).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        if (chdir(d.path.c_str()) != 0) _exit(126);
        setenv("TZ", c.tz.c_str(), 1);
        exec_program(LIST_BINARY, {"PA3XYZ-1", "x", "0", "0"});
      }
      pids.push_back(pid);
    }
    for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    for (int i = 0; i < 16; ++i) {
      std::string out = d.read("out" + std::to_string(i));
      EXPECT_NE(out.find("Gevonden berichten: 2"), std::string::npos) << out;
      EXPECT_EQ(out.find("Error"), std::string::npos) << out;
    }
    EXPECT_EQ(d.read("LISTS/PA3XYZ"), "000200\r\n");
  }
}

// Messages numbered 1 to n, message i dated date(i).
template <class Date>
std::vector<Msg> numbered(int n, Date date) {
  std::vector<Msg> msgs;
  for (int i = 1; i <= n; ++i) {
    Msg m;
    m.number = i;
    m.date = date(i);
    msgs.push_back(m);
  }
  return msgs;
}
// A read error half way through the scan: the rows listed stand, then the
// error; no closing line, and the user list file is not rewritten.
TEST(Faults, AReadErrorDuringTheScanEndsTheListingWithAnError) {
  Bbs bbs;
  // Enough records for two blocks: the newest block is listed, the read of the oldest record fails.
  const int count = int(files::MessageDir::kSmallRecords) * 3 / 2;
  std::vector<Msg> msgs = numbered(count, [&bbs](int) { return bbs.clock.at(-1); });
  bbs.messages(count + 100, msgs);
  bbs.dir.write("LISTS/PA3XYZ", kOld);
  fake::Host host;
  host.add({.match = {"BBS/DIRMES.SYS", fake::Op::kRead, 1}, .error = EIO});
  Result r = fake::run(host, bbs.dir, bbs.clock, {"PA3XYZ-1", "x", "256", "0"});
  std::string listed = head("(ReadALL-Mode)");
  int rows = 0;
  for (int i = count - 1; i >= 0 && r.out.size() > dos_text(listed).size(); --i, ++rows) {
    std::string more = listed + row(msgs[size_t(i)], bbs.clock.key);
    if (r.out.compare(0, dos_text(more).size(), dos_text(more)) != 0) break;
    listed = more;
  }
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, count);
  EXPECT_EQ(r.out, dos_text(listed + "\r\n \xFE"
                                     "Error: Couldn't read file 'BBS\\DIRMES.SYS'.\r\n"));
  EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), kOld);
}

namespace {

// The reads of `file` that the run on `host` made: offset and length.
struct Read {
  int64_t offset, length;
};

std::vector<Read> reads_of(const fake::Host& host, const std::string& file) {
  std::vector<Read> reads;
  for (const fake::Event& e : host.events())
    if (e.op == fake::Op::kRead && e.path.ends_with(file)) reads.push_back({e.offset, e.length});
  return reads;
}

}  // namespace

// A long scan reads forward whatever the page cache holds: the header, one
// small block at the file's end, the search's window forward in large pieces
// from record 1, then the walk's large blocks backwards from today's newest
// record; a failed real read is still an error.
TEST(Faults, ALongScanReadsForward) {
  Bbs bbs;
  // 1,500 of today behind 1,500 of tomorrow.
  std::vector<Msg> msgs = numbered(3000, [&bbs](int i) { return bbs.clock.at(i <= 1500 ? -2 : 30); });
  bbs.messages(3000, msgs);
  bbs.dir.write("LISTS/PA3XYZ", kOld);
  const std::vector<std::string> read_all = {"PA3XYZ-1", "x", "256", "0"};
  const std::string dirmes = "BBS/DIRMES.SYS";
  fake::Host probe;
  Result normal = fake::run(probe, bbs.dir, bbs.clock, read_all);
  ASSERT_NE(normal.out.find("Gevonden berichten: 1500 "), std::string::npos);
  const int64_t record = files::kRecordSize, small = files::MessageDir::kSmallRecords * record,
                large = files::MessageDir::kLargeRecords * record, file_end = 3001 * record;
  std::vector<std::pair<int64_t, int64_t>> expected = {{0, record}, {file_end - small, small}};
  for (int64_t at = record; at < file_end - small; at += large)
    expected.emplace_back(at, std::min(large, file_end - small - at));
  for (int64_t end = 1501 * record; end > 0; end -= large)
    expected.emplace_back(std::max<int64_t>(0, end - large), std::min(large, end));
  std::vector<std::pair<int64_t, int64_t>> reads;
  for (const Read& x : reads_of(probe, dirmes)) reads.emplace_back(x.offset, x.length);
  EXPECT_EQ(reads, expected);
  // The walk's last read of DIRMES.SYS (and any after it) fails.
  ASSERT_FALSE(reads.empty());
  const fake::Match last = {dirmes, fake::Op::kRead, reads.back().first / files::kRecordSize};
  bbs.dir.write("LISTS/PA3XYZ", kOld);
  fake::Host failing;
  failing.add({.match = last, .error = EIO});
  fake::Rule after = {.match = {dirmes, fake::Op::kRead}, .error = EIO};
  after.after = last;
  failing.add(after);
  Result failed = fake::run(failing, bbs.dir, bbs.clock, read_all);
  const std::string error = dos_text(
      "\r\n \xFE"
      "Error: Couldn't read file 'BBS\\DIRMES.SYS'.\r\n");
  ASSERT_GE(failed.out.size(), error.size());
  EXPECT_EQ(failed.out.substr(failed.out.size() - error.size()), error);
  EXPECT_EQ(failed.out.find("Gevonden"), std::string::npos);
  EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), kOld);
}

// A long walk reads the file once, backwards from the newest record, a block
// at a time, each block forward in one call: no record is read twice, each
// block ends where the one read before it began, and none is larger than a
// large block.
TEST(Faults, ALongWalkReadsEachStretchOnceABlockAtATime) {
  TempDir d;
  Clock c = noon_clock();
  make_bbs(d, c);
  const int count = 30000;  // all of today's: the walk lists them all, newest first
  std::vector<Msg> msgs = numbered(count, [&c](int) { return c.at(-2); });
  for (Msg& m : msgs) m.route = "NEWS";
  d.write(kDirmes, dirmes(count, msgs));
  fake::Host host;
  Result r = fake::run(host, d, c);
  ASSERT_NE(r.out.find("Gevonden berichten: " + std::to_string(count) + " "), std::string::npos);
  std::vector<Read> reads = reads_of(host, kDirmes);
  // The header record, read apart at the open.
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads.front().offset, 0);
  EXPECT_EQ(reads.front().length, int64_t(files::kRecordSize));
  reads.erase(reads.begin());
  int64_t walked = 0, next_end = int64_t(count + 1) * files::kRecordSize;  // the file's end: the walk starts there
  for (const Read& x : reads) {
    EXPECT_EQ(x.offset + x.length, next_end) << "a block at " << x.offset << " (" << x.length << ")";
    EXPECT_LE(x.length, int64_t(files::MessageDir::kLargeRecords) * files::kRecordSize) << x.offset;
    next_end = x.offset;
    walked += x.length;
  }
  // Down to the file's start: the last block holds the header record too, as blocks start where they may.
  EXPECT_EQ(next_end, 0);
  EXPECT_EQ(walked, int64_t(count + 1) * files::kRecordSize) << reads.size() << " reads";
}

// A search that goes on into large blocks reads them down to record 1 and
// stops there: over a file with no record of today, and one whose today's
// run is record 1 alone.
TEST(Faults, TheLongSearchStopsAtRecordOne) {
  // Enough records for the search to go on past its first block into large ones.
  const int count = 2 * int(files::MessageDir::kSmallRecords + files::MessageDir::kLargeRecords);
  for (bool today_at_one : {false, true}) {
    Bbs bbs;
    std::vector<Msg> msgs = numbered(count, [&bbs, today_at_one](int i) {
      return bbs.clock.at(today_at_one && i == 1 ? -1 : -30);  // yesterday's, but maybe the oldest
    });
    bbs.messages(count, msgs);
    fake::Host host;
    alarm(10);  // a search that does not stop is killed, and the test with it
    Result r = fake::run(host, bbs.dir, bbs.clock);
    alarm(0);
    const std::string what = today_at_one ? "today's run at record 1" : "no record of today";
    EXPECT_EQ(r.status, 0) << what;
    EXPECT_EQ(r.out, today_at_one ? dos_text(head("*") + row(msgs[0], bbs.clock.key) + closing(1, 0))
                                  : dos_text(closing(0, 0, "Jan de Vries")))
        << what;
  }
}

// On disk, in this order: the new file synced, then linked in (a new file) or
// linked at its temporary name and renamed over the old one, then the
// directory synced.
TEST(Faults, TheRewriteSyncsTheFileBeforeItIsInPlaceAndTheDirectoryAfter) {
  const std::string unnamed = std::string("Lists/") + fake::kUnnamed;
  for (bool existing : {false, true}) {
    TempDir d;
    Clock c = noon_clock();
    make_bbs(d, c);
    if (!existing) fs::remove(d / "Lists/PA3XYZ");
    fake::Host host;
    fake::run(host, d, c);
    EXPECT_EQ(d.read("Lists/PA3XYZ"), existing ? kNew : "000200\r\n");
    std::vector<std::string> steps;
    for (const fake::Event& e : host.events())
      if (e.op == fake::Op::kSync || e.op == fake::Op::kLink || e.op == fake::Op::kRename)
        steps.push_back(std::string(fake::name(e.op)) + " " + (e.from.empty() ? "" : e.from + " to ") + e.path);
    const std::vector<std::string> expected =
        existing
            ? std::vector<std::string>{"sync " + unnamed, "link " + unnamed + " to " + kTemporary,
                                       "rename " + kTemporary + " to " + kUserListFile, "sync Lists"}
            : std::vector<std::string>{"sync " + unnamed, "link " + unnamed + " to " + kUserListFile, "sync Lists"};
    EXPECT_EQ(steps, expected);
  }
}

// Between the run's last look and its link, a user list file is created: it
// is kept, and the run reports no error (a later run rewrites it). So too
// where there are no links (EPERM) and no rename that replaces nothing
// (EINVAL, as FUSE's FAT answers): the plain rename looks first.
TEST(Faults, AFileCreatedBeforeTheLinkIsKept) {
  struct Case {
    const char* what;
    std::vector<fake::Rule> rules;  // the last holds the step that puts the file in place
  } cases[] = {
      {"the link", {{.match = {kUserListFile, fake::Op::kLink}, .hold = true}}},
      {"FAT's rename",
       {{.match = {kUserListFile, fake::Op::kLink}, .error = EPERM},
        {.match = {kUserListFile, fake::Op::kRenameNew}, .error = EINVAL, .hold = true}}},
  };
  for (const Case& k : cases) {
    TempDir d;
    Clock c = noon_clock();
    make_bbs(d, c);
    fs::remove(d / "Lists/PA3XYZ");
    fake::Host host;
    for (const fake::Rule& rule : k.rules) host.add(rule);
    fake::Run run(host, d, c);
    run.start();
    EXPECT_TRUE(host.wait_held()) << k.what << ": the run never put its file in place";
    d.write("Lists/PA3XYZ", "the sysop's\r\n");
    host.release();
    Result r = run.finish();
    EXPECT_EQ(r.status, 0) << k.what;
    EXPECT_EQ(d.read("Lists/PA3XYZ"), "the sysop's\r\n") << k.what;
    EXPECT_EQ(r.out.find("Error"), std::string::npos) << k.what << ": " << r.out;
  }
}

// A failed step of putting the user list file in place is logged by the call
// that failed, on the way the host allows: a link where a missing file is
// created, a rename where there are no hard links (FAT) or a file is replaced.
TEST(Faults, AFailedPutInPlaceNamesTheCallThatFailed) {
  struct Case {
    const char* what;
    bool missing;  // a new user's file is created, else the old one replaced
    std::vector<fake::Rule> rules;
    const char* logged;  // the failed call and the name it was given
  } cases[] = {
      {"created by a link", true, {{.match = {kUserListFile, fake::Op::kLink}, .error = EIO}}, "(link "},
      {"created by a rename, no hard links",
       true,
       {{.match = {kUserListFile, fake::Op::kLink}, .error = EPERM},
        {.match = {kUserListFile, fake::Op::kRenameNew}, .error = EIO}},
       "(rename "},
      {"replaced by a rename", false, {{.match = {kUserListFile, fake::Op::kRename}, .error = EIO}}, "(rename "},
  };
  for (const Case& k : cases) {
    TempDir d;
    Clock c = noon_clock();
    make_bbs(d, c);
    if (k.missing) fs::remove(d / kUserListFile);
    fake::Host host;
    for (const fake::Rule& rule : k.rules) host.add(rule);
    SystemLog log;
    Result r = fake::run(host, d, c);
    EXPECT_NE(r.out.find("Error"), std::string::npos) << k.what << ": " << r.out;
    const std::vector<std::string> logged = log.texts();
    ASSERT_EQ(logged.size(), 1u) << k.what << ": " << testing::PrintToString(logged);
    const std::string call = std::string(k.logged) + (d / kUserListFile) + ": Input/output error)";
    EXPECT_NE(logged[0].find(call), std::string::npos) << k.what << ": " << logged[0];
    if (k.missing) {
      EXPECT_FALSE(fs::exists(d / kUserListFile)) << k.what;
    } else {
      EXPECT_EQ(d.read(kUserListFile), kOld) << k.what;
    }
  }
}

// An edit in place that keeps the size and puts the modification time back
// still changes the file's ctime: the run does not overwrite it.
TEST(Faults, AnEditThatPutsTheTimeBackIsKept) {
  TempDir d;
  Clock c = noon_clock();
  make_bbs(d, c);
  const std::string edited = "000100\r\nNEWS\r\nDX\r\n";  // as long as kOld
  ASSERT_EQ(edited.size(), kOld.size());
  struct stat before;
  ASSERT_EQ(stat((d / "Lists/PA3XYZ").c_str(), &before), 0);
  fake::Host host;
  fake::Run run(host, d, c);
  start_held_rewrite(host, run);
  {
    std::fstream f(d / "Lists/PA3XYZ", std::ios::in | std::ios::out | std::ios::binary);
    f << edited;
  }
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, (d / "Lists/PA3XYZ").c_str(), times, 0), 0);
  host.release();
  EXPECT_EQ(run.finish().status, 0);
  EXPECT_EQ(d.read("Lists/PA3XYZ"), edited);
}

// While a run holds its temporary (here: its rename held), the temporary is
// locked, so that no other run takes it for a killed run's.
TEST(Faults, ALiveRunsTemporaryIsLocked) {
  TempDir d;
  Clock c = noon_clock();
  make_bbs(d, c);
  fake::Host host;
  host.add({.match = {kTemporary, fake::Op::kRename}, .hold = true});
  fake::Run run(host, d, c);
  run.start();
  EXPECT_TRUE(host.wait_held()) << "the run never renamed its temporary";
  int fd = open((d / kTemporary).c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0) << "the temporary stands at its name";
  if (fd >= 0) {
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), -1);
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(fd);
  }
  host.release();
  EXPECT_EQ(run.finish().status, 0);
  EXPECT_EQ(d.read("Lists/PA3XYZ"), kNew);
  EXPECT_FALSE(d.exists(kTemporary));
}

// Where the file system has no unnamed files (the unnamed file's creation
// answers EOPNOTSUPP, or EISDIR on an old kernel), the rewrite writes at the
// temporary name.
TEST(Faults, NoUnnamedFilesMeansTheTemporaryName) {
  Clock c = noon_clock();
  for (int error : {EOPNOTSUPP, EISDIR}) {
    TempDir d;
    make_bbs(d, c);
    std::string normal = run_list(d.path, kArgs, c.tz).out;
    d.write("Lists/PA3XYZ", kOld);
    fake::Host host;
    host.add({.match = {"Lists", fake::Op::kMakeUnnamed}, .error = error});
    Result r = fake::run(host, d, c);
    EXPECT_EQ(r.out, normal) << strerror(error);
    EXPECT_EQ(d.read("Lists/PA3XYZ"), kNew) << strerror(error);
    bool created = false;
    for (const fake::Event& e : host.events()) created = created || (e.op == fake::Op::kCreate && e.path == kTemporary);
    EXPECT_TRUE(created) << strerror(error) << ": written at the temporary name";
    for (const std::string& name : d.tree()) EXPECT_FALSE(is_temporary(name)) << strerror(error) << ": " << name;
  }
}

// Where the kernel refuses to link an unnamed file through its descriptor
// (EPERM, ENOENT or EINVAL), it is linked through /proc instead (not copied
// to a temporary name): the rewrite is done, of a new file and of one there,
// and nothing is left behind.
TEST(Faults, AnUnnamedFileRefusedItsLinkIsLinkedThroughProc) {
  for (int error : {EPERM, ENOENT, EINVAL}) {
    for (bool existing : {false, true}) {
      const std::string what = std::string(strerror(error)) + (existing ? ", a file there" : ", a new file");
      TempDir d;
      Clock c = noon_clock();
      make_bbs(d, c);
      if (!existing) fs::remove(d / kUserListFile);
      const std::string normal = run_list(d.path, kArgs, c.tz).out;
      const std::string after = d.read(kUserListFile);
      if (existing) d.write(kUserListFile, kOld);
      else fs::remove(d / kUserListFile);
      // The first link of the run's new file, at the name it is linked to.
      fake::Host host;
      host.add({.match = {existing ? kTemporary : kUserListFile, fake::Op::kLink}, .error = error, .once = true});
      Result r = fake::run(host, d, c);
      bool through_proc = false;
      for (const fake::Event& e : host.events())
        through_proc =
            through_proc || (e.op == fake::Op::kLink && e.from.starts_with("/proc/self/fd/") && e.error == 0);
      EXPECT_TRUE(through_proc) << what << ": no link through /proc";
      EXPECT_EQ(r.out, normal) << what;
      EXPECT_EQ(d.read(kUserListFile), after) << what;
      EXPECT_EQ(d.tree(),
                (std::vector<std::string>{"Bbs", "Bbs/DIRMES.SYS", "Bbs/INF.SYS", "LIST.CFG", "Lists", "Lists/PA3XYZ"}))
          << what;
    }
  }
}

// A run that writes at the temporary name (no unnamed files here) keeps it
// locked: a second run of the same user meanwhile leaves it, and the first
// puts its file in place. The first run is held before its rename.
TEST(Faults, ANamedTemporaryIsLockedWhileItsRunLives) {
  Clock c = noon_clock();
  TempDir d;
  make_bbs(d, c);
  fake::Host host;
  host.add({.match = {"Lists", fake::Op::kMakeUnnamed}, .error = EOPNOTSUPP});
  host.add({.match = {kTemporary, fake::Op::kRename}, .hold = true});
  fake::Run first(host, d, c);
  first.start();
  ASSERT_TRUE(host.wait_held()) << "the first run never renamed its temporary";
  Result second = run_list(d.path, kArgs, c.tz, five_seconds_at_most);
  EXPECT_EQ(second.out.find("Error"), std::string::npos) << second.out;
  host.release();
  Result r = first.finish();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
  EXPECT_EQ(d.read(kUserListFile), kNew);
  EXPECT_FALSE(d.exists(kTemporary));
}

// A new user list file has the mode 0666 less the umask.
TEST(Faults, ANewFileHonoursTheUmask) {
  const std::vector<std::pair<mode_t, mode_t>> umasks = {{022, 0644}, {077, 0600}, {002, 0664}};
  for (auto [mask, mode] : umasks) {
    TempDir d;
    Clock c = noon_clock();
    make_bbs(d, c);
    fs::remove(d / "Lists/PA3XYZ");
    static mode_t child_mask;
    child_mask = mask;
    run_list(d.path, kArgs, c.tz, [] { umask(child_mask); });
    struct stat st;
    ASSERT_EQ(stat((d / "Lists/PA3XYZ").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << std::oct << mask;
  }
}

// A failed rename removes the run's own temporary, even when the looks for
// leftovers after it cannot be made.
TEST(Faults, AFailedRenameLeavesNoTemporary) {
  Clock c = noon_clock();
  TempDir d;
  make_bbs(d, c);
  fake::Host host;
  host.add({.match = {kUserListFile, fake::Op::kRename}, .error = EIO});
  fake::Rule looks = {.match = {kTemporary, fake::Op::kLook}, .error = EIO};
  looks.after = fake::Match{kUserListFile, fake::Op::kRename};  // the looks for leftovers after it
  host.add(looks);
  Result r = fake::run(host, d, c);
  EXPECT_NE(r.out.find("Could'n create file"), std::string::npos) << r.out;
  EXPECT_EQ(d.read("Lists/PA3XYZ"), kOld);
  for (const std::string& name : d.tree()) EXPECT_FALSE(is_temporary(name)) << name;
}

// A lookup of the user list file that fails (EIO on its look) is reported,
// never passed over to the case-blind listing of the directory.
TEST(Faults, AFailedLookupOfTheUserListFileIsAnError) {
  TempDir d;
  Clock c = noon_clock();
  make_bbs(d, c);
  fake::Host host;
  host.add({.match = {kUserListFile, fake::Op::kLook}, .error = EIO, .once = true});
  Result r = fake::run(host, d, c);
  EXPECT_EQ(r.out, dos_text("\r\n \xFE"
                            "Error: Couldn't read file 'LISTS\\PA3XYZ'.\r\n"));
  EXPECT_EQ(d.read("Lists/PA3XYZ"), kOld);
}

// The BBS grows or shrinks DIRMES.SYS while a long scan reads its large
// blocks: while the walk lists today's run, and while the search for it passes over 20,000
// newer records of another day. A grown file is listed as it was when
// opened, a shrunk one up to where its records end, and neither is an error;
// a read that fails there (and every read after it, or that read alone) is,
// and the log gives its cause.
TEST(Faults, AFileThatGrowsOrShrinksDuringALongScan) {
  const int64_t large_block = int64_t(files::MessageDir::kLargeRecords) * files::kRecordSize;
  struct Case {
    const char* name;
    int of_today;         // the oldest records; the others are of tomorrow
    int64_t held_offset;  // where the read the change comes in stands: -1 for anywhere
  };
  const Case cases[] = {
      {"walk", 30000, -1},    // the walk's first large read
      {"search", 10000, -1},  // the search's first large read
  };
  const std::string error = dos_text(
      "\r\n \xFE"
      "Error: Couldn't read file 'BBS\\DIRMES.SYS'.\r\n");
  for (const Case& t : cases) {
    for (const std::string change : {"grows", "shrinks", "fails", "fails once"}) {
      const std::string what = std::string(t.name) + ", " + change;
      TempDir d;
      Clock c = noon_clock();
      make_bbs(d, c);
      std::vector<Msg> msgs = numbered(30000, [&c, &t](int i) { return c.at(i <= t.of_today ? -2 : 30); });
      for (Msg& m : msgs) m.route = "NEWS";
      d.write(kDirmes, dirmes(30000, msgs));
      const std::string normal = run_list(d.path, kArgs, c.tz).out;
      ASSERT_NE(normal.find("Gevonden berichten: " + std::to_string(t.of_today) + " "), std::string::npos) << what;
      d.write("Lists/PA3XYZ", kOld);
      fake::Host probe;
      fake::run(probe, d, c);
      int64_t held = -1;  // the first record of the read the change comes in
      for (const Read& x : reads_of(probe, kDirmes))
        if (held < 0 && x.length == large_block && (t.held_offset < 0 || x.offset == t.held_offset))
          held = x.offset / files::kRecordSize;
      ASSERT_GT(held, 0) << what;
      d.write("Lists/PA3XYZ", kOld);
      const fake::Match read = {kDirmes, fake::Op::kRead, held};
      fake::Host host;
      if (change == "grows") {
        host.add({.match = read,
                  .before =
                      [&] {
                        std::ofstream(d / kDirmes, std::ios::app | std::ios::binary)
                            << record(msgs[0]) << record(msgs[1]);
                      },
                  .once = true});
      } else if (change == "shrinks") {
        // A thousand records left.
        host.add({.match = read,
                  .before = [&] { fs::resize_file(d / kDirmes, uintmax_t(files::kRecordSize) * 1001); },
                  .once = true});
      } else {
        host.add({.match = read, .error = EIO, .once = change == "fails once"});
        if (change == "fails") {
          fake::Rule later = {.match = {kDirmes, fake::Op::kRead}, .error = EIO};
          later.after = read;
          host.add(later);
        }
      }
      SystemLog log;
      const std::string out = fake::run(host, d, c).out;
      if (change == "grows") {
        EXPECT_EQ(out, normal) << what << ": as it was when opened";
      } else if (change == "shrinks") {
        EXPECT_EQ(out.find("Error"), std::string::npos) << what;
        EXPECT_LT(out.size(), normal.size()) << what;
        EXPECT_NE(out.find("Geselecteerde LC-groepen: "), std::string::npos) << what << ": the closing line";
      } else {
        ASSERT_GE(out.size(), error.size()) << what;
        EXPECT_EQ(out.substr(out.size() - error.size()), error) << what << ": a failed read is no end of data";
        EXPECT_EQ(out.find("Gevonden"), std::string::npos) << what;
        EXPECT_EQ(d.read("Lists/PA3XYZ"), kOld) << what;
        const std::vector<std::string> logged = log.texts();
        ASSERT_EQ(logged.size(), 1u) << what << ": " << testing::PrintToString(logged);
        EXPECT_NE(logged[0].find("Couldn't read file 'BBS\\DIRMES.SYS'."), std::string::npos)
            << what << ": " << logged[0];
        EXPECT_NE(logged[0].find(": Input/output error)"), std::string::npos) << what << ": " << logged[0];
      }
    }
  }
}
