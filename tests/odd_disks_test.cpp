// The list directory on disks that the sysop did not choose for us:
// something else at a temporary's name, a FAT file system (faults as FAT
// answers them, the rule for FAT's refusals, real FUSE and kernel FAT
// mounts), and what the sysop's log says of these and of a late failure,
// captured privately. Runs are made in process, their faults on the fake
// host; a kill, another user's run and the plain runs on FAT keep real processes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dos/replace.h"
#include "fake_host.h"
#include "fixture.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

const std::vector<std::string> kArgs = {"PA3XYZ-1", "x", "0", "0"};

// A run of list with the lines it sent to the system log, each from "call " on.
struct Logged {
  Result run;
  std::vector<std::string> log;
};

// A run of list in `dir`, its log lines captured privately.
Logged run_logged(const std::string& dir, const std::string& tz, void (*in_child)() = nullptr) {
  SystemLog log;
  Result r = run_list(dir, kArgs, tz, in_child);
  return {r, log.texts()};
}

// The same in process on a fake host, with its rules.
Logged fake_logged(fake::Host& host, const Bbs& bbs) {
  SystemLog log;
  Result r = fake::run(host, bbs.dir, bbs.clock);
  return {r, log.texts()};
}

// A plain run in process: a fake host without rules.
Logged in_process(const Bbs& bbs) {
  fake::Host host;
  return fake_logged(host, bbs);
}

#define NEEDS_STRACE() \
  if (!strace::usable()) GTEST_SKIP() << "needs strace and the plain program (a checker's own calls would be failed)"

// What stands at a path: its type, owner and mode, and its bytes or its link's text.
std::string what_is_at(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return "nothing";
  std::string out = std::to_string(st.st_mode) + " uid " + std::to_string(st.st_uid);
  if (S_ISLNK(st.st_mode)) out += " -> " + fs::read_symlink(path).string();
  if (S_ISREG(st.st_mode)) {
    std::ifstream f(path, std::ios::binary);
    out += " " + std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  return out;
}

std::vector<std::string> lines_with(const std::vector<std::string>& log, const std::string& needle) {
  std::vector<std::string> out;
  for (const std::string& line : log)
    if (line.find(needle) != std::string::npos) out.push_back(line);
  return out;
}

// The run as a user other than root: nobody, in nobody's group alone (none of root's groups kept).
void as_nobody() {
  if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
}

void five_seconds_at_most() { alarm(5); }

void as_nobody_five_seconds_at_most() {
  as_nobody();
  alarm(5);
}

}  // namespace

// Something that is not a temporary of the program at a user list file's
// temporary name does not block its rewrite: the run leaves it as it is (not
// followed, not opened to hang, a link's target untouched), puts the new file
// in place through a temporary name of its own, shows the user the normal
// answer, and logs once what stands in the way and where.
TEST(Obstacles, SomethingElseAtTheTemporaryNameDoesNotBlockTheRewrite) {
  struct Case {
    const char* what;
    const char* logged;  // what the log calls it
    void (*plant)(const Bbs&);
    bool as_other_user;
  };
  const Case cases[] = {
      {"a directory", "a directory",
       [](const Bbs& b) { b.dir.write("LISTS/.PA3XYZ.list-tmp/inside", "the sysop's\r\n"); }, false},
      {"a symbolic link", "a symbolic link",
       [](const Bbs& b) {
         b.dir.write("target", "000001\r\n");
         fs::create_symlink("../target", b.dir / "LISTS/.PA3XYZ.list-tmp");
       },
       false},
      {"a dangling symbolic link", "a symbolic link",
       [](const Bbs& b) { fs::create_symlink("../nowhere", b.dir / "LISTS/.PA3XYZ.list-tmp"); }, false},
      {"a FIFO", "a FIFO", [](const Bbs& b) { ASSERT_EQ(mkfifo((b.dir / "LISTS/.PA3XYZ.list-tmp").c_str(), 0666), 0); },
       false},
      {"another user's file", "another user's file",
       [](const Bbs& b) {
         // In a shared list directory (sticky, as /tmp) no one removes another's file.
         b.dir.write("LISTS/.PA3XYZ.list-tmp", "of user 1\r\n");
         ASSERT_EQ(chown((b.dir / "LISTS/.PA3XYZ.list-tmp").c_str(), 1, 1), 0);
         ASSERT_EQ(chmod((b.dir / "LISTS").c_str(), 01777), 0);
         ASSERT_EQ(chown((b.dir / "LISTS/PA3XYZ").c_str(), 65534, 65534), 0);
       },
       true},
  };
  // The run as nobody is of a copy of the program that nobody can execute,
  // in a BBS and with a log socket that nobody reaches, wherever the build tree lies.
  TempDir programs(Reach::everyone);
  const std::string list_for_nobody = copy_program(LIST_BINARY, programs);
  for (const Case& c : cases) {
    if (c.as_other_user && geteuid() != 0) {
      std::cout << "skipped: " << c.what << " (needs root to make another user's file)\n";
      continue;
    }
    const Reach reach = c.as_other_user ? Reach::everyone : Reach::owner;
    Bbs bbs(reach);
    Msg m = mail_of_today(bbs.clock);
    bbs.dir.write("LISTS/PA3XYZ", "000001\r\nNEWS\r\n");
    c.plant(bbs);
    const std::string obstacle = bbs.dir / "LISTS/.PA3XYZ.list-tmp";
    const std::string before = what_is_at(obstacle);
    const std::string target_before = what_is_at(bbs.dir / "target");
    const std::string normal = dos_text(head(" NEWS") + row(m, bbs.clock.key) + closing(1, 1));
    // Each run that meets it rewrites and logs it once.
    for (int32_t last : {42, 43}) {
      bbs.messages(last, {m});
      // Another user's run is a process of its own; the others are made in process.
      Logged logged;
      if (c.as_other_user) {
        SystemLog log(reach);
        logged.run = run_list(bbs.dir.path, kArgs, bbs.clock.tz, as_nobody_five_seconds_at_most, list_for_nobody);
        logged.log = log.texts();
      } else {
        fake::Host host;
        alarm(5);  // a run that hangs on the obstacle ends the test
        logged = fake_logged(host, bbs);
        alarm(0);
      }
      const Result& r = logged.run;
      const std::vector<std::string>& lines = logged.log;
      EXPECT_EQ(r.status, 0) << c.what;
      EXPECT_EQ(r.out, normal) << c.what;
      char number[16];
      std::snprintf(number, sizeof number, "%06d", last);
      EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), std::string(number) + "\r\nNEWS\r\n") << c.what;
      EXPECT_EQ(what_is_at(obstacle), before) << c.what;
      EXPECT_EQ(what_is_at(bbs.dir / "target"), target_before) << c.what;
      std::vector<std::string> entries;
      for (const auto& e : fs::directory_iterator(bbs.dir / "LISTS")) entries.push_back(e.path().filename());
      std::sort(entries.begin(), entries.end());
      EXPECT_EQ(entries, (std::vector<std::string>{".PA3XYZ.list-tmp", "PA3XYZ"})) << c.what;
      ASSERT_EQ(lines.size(), 1u) << c.what << ": " << testing::PrintToString(lines);
      const std::string& line = lines[0];
      EXPECT_TRUE(line.starts_with("call PA3XYZ: '" + obstacle + "' ")) << line;
      EXPECT_NE(line.find(c.logged), std::string::npos) << line;
      EXPECT_EQ(line.find("Error"), std::string::npos) << line;
    }
  }
}

// A temporary name of the run's own is locked while it lives and swept by
// later rewrites as the fixed one is: what a killed run left at one is
// removed, one that a live run holds stays (that run puts its file in
// place), and where every name is taken the rewrite fails as any does.
TEST(Obstacles, TheRunsOwnTemporaryNamesAreSweptAsTheFixedOneIs) {
  // Killed runs' files at the other names go, with no obstacle in the way.
  {
    Bbs bbs;
    bbs.messages(42, {});
    bbs.dir.write("LISTS/PA3XYZ", "1\r\n");
    bbs.dir.write("LISTS/.PA3XYZ.list-tmp.2", "a killed run's\r\n");
    bbs.dir.write("LISTS/.PA3XYZ.list-tmp.3", "a killed run's\r\n");
    EXPECT_EQ(in_process(bbs).run.out, dos_text(closing(0, 0, "Jan de Vries")));
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000042\r\n");
    EXPECT_FALSE(bbs.dir.exists("LISTS/.PA3XYZ.list-tmp.2"));
    EXPECT_FALSE(bbs.dir.exists("LISTS/.PA3XYZ.list-tmp.3"));
  }
  // A live run holds the second name: it is left, and so is the rewrite, to that run.
  {
    Bbs bbs;
    bbs.messages(42, {});
    bbs.dir.write("LISTS/PA3XYZ", "1\r\n");
    fs::create_directories(bbs.dir / "LISTS/.PA3XYZ.list-tmp");
    bbs.dir.write("LISTS/.PA3XYZ.list-tmp.2", "a live run's\r\n");
    int held = open((bbs.dir / "LISTS/.PA3XYZ.list-tmp.2").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    Result r = in_process(bbs).run;
    close(held);
    EXPECT_EQ(r.out, dos_text(closing(0, 0, "Jan de Vries")));
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "1\r\n");
    EXPECT_EQ(bbs.dir.read("LISTS/.PA3XYZ.list-tmp.2"), "a live run's\r\n");
  }
  // Every name taken: the error, the old file, and each obstacle in the log.
  {
    Bbs bbs;
    bbs.messages(42, {});
    bbs.dir.write("LISTS/PA3XYZ", "1\r\n");
    for (const char* name : {"LISTS/.PA3XYZ.list-tmp", "LISTS/.PA3XYZ.list-tmp.2", "LISTS/.PA3XYZ.list-tmp.3"})
      fs::create_directories(bbs.dir / name);
    Logged logged = in_process(bbs);
    EXPECT_EQ(logged.run.out,
              dos_text(closing(0, 0, "Jan de Vries")) + dos_text("\r\n \xFE"
                                                                 "Error: Could'n create file 'LISTS\\PA3XYZ'.\r\n\a"));
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "1\r\n");
    EXPECT_EQ(logged.log.size(), 4u) << testing::PrintToString(logged.log);
    EXPECT_EQ(lines_with(logged.log, "a directory").size(), 3u) << testing::PrintToString(logged.log);
    EXPECT_EQ(lines_with(logged.log, "Could'n create file 'LISTS\\PA3XYZ'.").size(), 1u)
        << testing::PrintToString(logged.log);
  }
}

// A run killed while its file stands at a temporary name of its own leaves
// the old file; the next rewrite removes what it left, whether the obstacle
// is still there or the sysop has taken it away.
TEST(Obstacles, AKilledRunsOwnTemporaryIsRemovedByTheNextRewrite) {
  NEEDS_STRACE();
  for (bool obstacle_stays : {true, false}) {
    Bbs bbs;
    bbs.messages(42, {});
    bbs.dir.write("LISTS/PA3XYZ", "1\r\n");
    fs::create_directories(bbs.dir / "LISTS/.PA3XYZ.list-tmp");
    strace::run(bbs.dir.path, bbs.clock.tz, {.calls = "rename", .injects = {"rename:signal=SIGKILL"}}, LIST_BINARY,
                kArgs);
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "1\r\n") << obstacle_stays;
    EXPECT_EQ(bbs.dir.read("LISTS/.PA3XYZ.list-tmp.2"), "000042\r\n") << "the killed run's, at its own name";
    if (!obstacle_stays) fs::remove(bbs.dir / "LISTS/.PA3XYZ.list-tmp");
    bbs.messages(43, {});
    EXPECT_EQ(bbs.run().out, dos_text(closing(0, 0, "Jan de Vries")));
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000043\r\n");
    std::vector<std::string> expected = {"BBS", "BBS/DIRMES.SYS", "BBS/INF.SYS", "LIST.CFG", "LISTS"};
    if (obstacle_stays) expected.push_back("LISTS/.PA3XYZ.list-tmp");
    expected.push_back("LISTS/PA3XYZ");
    EXPECT_EQ(bbs.dir.tree(), expected) << obstacle_stays;
  }
}

// bbsfile groups rewrites a user list file by the same replace: it goes
// round the obstacle too, and tells the sysop on standard error.
TEST(Obstacles, BbsfileGroupsGoesRoundOneAndSaysSo) {
  TempDir d;
  d.write("lists/PA3XYZ", "000007\r\nNEWS\r\n");
  fs::create_directories(d / "lists/.PA3XYZ.list-tmp");
  Result r = run_program(BBSFILE_BINARY, d.path, {"groups", "lists", "PA3XYZ", "--add", "WX"}, "UTC0");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "NEWS\nWX\n");
  EXPECT_EQ(d.read("lists/PA3XYZ"), "000007\r\nNEWS\r\nWX\r\n");
  EXPECT_EQ(r.err, "bbsfile: lists/.PA3XYZ.list-tmp: a directory, no temporary of list; left as it is\n");
  EXPECT_TRUE(fs::is_directory(d / "lists/.PA3XYZ.list-tmp"));
}

// On a FAT file system fchmod and fchown answer ENOSYS (FUSE's FAT; the
// kernel's FAT answers EPERM), link EPERM and, through FUSE, a rename that
// must not replace EINVAL. There the rewrite and a new user's first file
// still work; here, where the file system is not FAT, an EPERM from fchmod
// or fchown is a real refusal and stays an error.
TEST(FatListDirectory, FaultsAsFatAnswersThemDoNotStopTheRewrite) {
  struct Case {
    const char* what;
    bool existing;
    std::vector<fake::Rule> faults;
    bool works;
  };
  const std::vector<fake::Rule> fat = {{.match = {"", fake::Op::kSetMode}, .error = ENOSYS},
                                       {.match = {"", fake::Op::kSetOwner}, .error = ENOSYS},
                                       {.match = {"", fake::Op::kLink}, .error = EPERM}};
  std::vector<fake::Rule> fuse_fat = fat;
  fuse_fat.push_back({.match = {"", fake::Op::kRenameNew}, .error = EINVAL});
  const Case cases[] = {
      {"a rewrite on FAT", true, fat, true},
      {"a first file on FAT", false, fat, true},
      {"a rewrite on FUSE FAT", true, fuse_fat, true},
      {"a first file on FUSE FAT", false, fuse_fat, true},
      {"no modes: EOPNOTSUPP", true, {{.match = {"", fake::Op::kSetMode}, .error = EOPNOTSUPP}}, true},
      {"a refused mode", true, {{.match = {"", fake::Op::kSetMode}, .error = EPERM}}, false},
      {"a refused owner", true, {{.match = {"", fake::Op::kSetOwner}, .error = EPERM}}, false},
      {"a refused first file's mode", false, {{.match = {"", fake::Op::kSetMode}, .error = EPERM}}, false},
      // The look at the file system that would tell FAT fails too: the refusal is logged, not the look's errno.
      {"a refused mode on a file system that cannot be told",
       true,
       {{.match = {"", fake::Op::kSetMode}, .error = EPERM}, {.match = {"", fake::Op::kFileSystem}, .error = ENOSYS}},
       false},
  };
  for (const Case& c : cases) {
    if (!c.works && std::string(c.what) == "a refused owner" && geteuid() != 0) continue;  // only root sets owners
    Bbs bbs;
    Msg m = mail_of_today(bbs.clock);
    bbs.messages(42, {m});
    if (c.existing) bbs.dir.write("LISTS/PA3XYZ", "000001\r\nNEWS\r\n");
    const std::string head_and_row = dos_text(head(c.existing ? " NEWS" : "*") + row(m, bbs.clock.key));
    const std::string normal = head_and_row + dos_text(closing(1, c.existing ? 1 : 0));
    fake::Host host;
    for (const fake::Rule& rule : c.faults) host.add(rule);
    Logged logged = fake_logged(host, bbs);
    EXPECT_EQ(logged.run.status, 0) << c.what;
    const std::string old_file = c.existing ? "000001\r\nNEWS\r\n" : "";
    if (c.works) {
      EXPECT_EQ(logged.run.out, normal) << c.what;
      EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), c.existing ? "000042\r\nNEWS\r\n" : "000042\r\n") << c.what;
      EXPECT_EQ(logged.log, std::vector<std::string>{}) << c.what;
    } else {
      EXPECT_EQ(logged.run.out, normal + dos_text("\r\n \xFE"
                                                  "Error: Could'n create file 'LISTS\\PA3XYZ'.\r\n\a"))
          << c.what;
      EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), old_file) << c.what;
      ASSERT_EQ(logged.log.size(), 1u) << c.what;
      EXPECT_NE(logged.log[0].find("Operation not permitted"), std::string::npos) << logged.log[0];
    }
    std::vector<std::string> expected = {"BBS", "BBS/DIRMES.SYS", "BBS/INF.SYS", "LIST.CFG", "LISTS"};
    if (c.works || c.existing) expected.push_back("LISTS/PA3XYZ");
    EXPECT_EQ(bbs.dir.tree(), expected) << c.what << ": no temporary left";
  }
}

namespace {

const char* const kFusefat = "/usr/bin/fusefat";

std::string mkfs_vfat() {
  for (const char* p : {"/usr/sbin/mkfs.vfat", "/sbin/mkfs.vfat", "/usr/sbin/mkfs.fat", "/sbin/mkfs.fat"})
    if (access(p, X_OK) == 0) return p;
  return "";
}

// A FAT file system image mounted through FUSE (fusefat, in the foreground:
// a child of the test), unmounted at the end.
class FuseFat {
 public:
  /// Mounts a new image at `at`; mounted() tells whether that worked, why() why not.
  explicit FuseFat(const std::string& at) : at_(at) {
    const std::string image = at + ".img";
    // Root first: a user's refused /dev/fuse is no missing package.
    if (geteuid() != 0) {
      why_ = "needs root to mount";
      return;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0 || access(kFusefat, X_OK) != 0 || mkfs_vfat().empty()) {
      why_ = "needs /dev/fuse, fusefat and mkfs.vfat (apt-get install fusefat dosfstools)";
      return;
    }
    fs::create_directories(at);
    Result made = run_program(mkfs_vfat(), "/", {"-C", image, "4096"}, "UTC0");
    if (made.status != 0) {
      why_ = "mkfs.vfat failed: " + made.err;
      return;
    }
    pid_ = fork();
    if (pid_ == 0) {
      int null = open("/dev/null", O_RDWR | O_CLOEXEC);
      dup2(null, 1);
      dup2(null, 2);
      execl(kFusefat, "fusefat", "-f", "-s", "-o", "rw+", image.c_str(), at.c_str(), nullptr);
      _exit(127);
    }
    // Mounted once the directory is a FUSE file system; the daemon gone is a
    // refusal. Each is waited for as it comes: a change of the mount table,
    // the daemon's end.
    int mounts = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    int daemon = int(syscall(SYS_pidfd_open, pid_, 0));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!mounted() && std::chrono::steady_clock::now() < until) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      pollfd events[2] = {{mounts, POLLPRI, 0}, {daemon, POLLIN, 0}};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      poll(events, 2, int(std::max<int64_t>(left.count(), 0)));
    }
    if (mounts >= 0) close(mounts);
    if (daemon >= 0) close(daemon);
    if (!mounted()) why_ = "the FUSE mount was refused";
  }
  ~FuseFat() {
    if (mounted()) umount2(at_.c_str(), MNT_DETACH);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  FuseFat(const FuseFat&) = delete;
  FuseFat& operator=(const FuseFat&) = delete;

  bool mounted() const {
    struct statfs sf;
    return pid_ > 0 && statfs(at_.c_str(), &sf) == 0 && sf.f_type == 0x65735546;  // FUSE_SUPER_MAGIC
  }
  const std::string& why() const { return why_; }

 private:
  std::string at_;
  pid_t pid_ = -1;
  std::string why_;
};

// What a list directory on FAT gives: it is made there, a new user's first
// file is created, it is rewritten, and a directory at the temporary's name
// (all that FAT can put there) does not block the rewrite. `fat` is the
// mount's folder below the BBS's directory.
void lists_on_fat(Bbs& bbs, const std::string& fat) {
  bbs.dir.write("LIST.CFG", "LISTDIR: " + fat + "\\LISTS\r\nSYSTEMDIR: BBS\r\n");
  Msg m = mail_of_today(bbs.clock);
  const std::string normal = dos_text(head("*") + row(m, bbs.clock.key) + closing(1, 0));
  int32_t last = 41;
  for (const char* step : {"first file", "rewrite", "obstacle"}) {
    bbs.messages(++last, {m});
    if (std::string(step) == "obstacle") fs::create_directories(bbs.dir / (fat + "/LISTS/.PA3XYZ.list-tmp"));
    Logged logged = run_logged(bbs.dir.path, bbs.clock.tz, five_seconds_at_most);
    EXPECT_EQ(logged.run.out, normal) << step;
    char number[16];
    std::snprintf(number, sizeof number, "%06d\r\n", last);
    EXPECT_EQ(bbs.dir.read(fat + "/LISTS/PA3XYZ"), number) << step;
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(bbs.dir / (fat + "/LISTS"))) entries.push_back(e.path().filename());
    std::sort(entries.begin(), entries.end());
    std::vector<std::string> expected = {"PA3XYZ"};
    if (std::string(step) == "obstacle") expected.insert(expected.begin(), ".PA3XYZ.list-tmp");
    EXPECT_EQ(entries, expected) << step;
    EXPECT_EQ(logged.log.size(), std::string(step) == "obstacle" ? 1u : 0u)
        << step << ": " << testing::PrintToString(logged.log);
  }
}

}  // namespace

// A list directory on a real FAT file system through FUSE, as a sysop who
// shares the old DOS disk mounts it: no modes, no owners, no links, no
// unnamed files. As root where FUSE and fusefat are.
TEST(FatListDirectory, AFuseFatMount) {
  Bbs bbs;
  FuseFat fat(bbs.dir / "FAT");
  if (!fat.mounted()) GTEST_SKIP() << fat.why();
  lists_on_fat(bbs, "FAT");
}

// The same on the kernel's own FAT (vfat), loop-mounted in a mount namespace
// of the test's own: its fchmod and fchown answer EPERM, which only FAT's
// kind makes no failure. As root on a kernel with vfat (skips without).
TEST(FatListDirectory, AKernelFatMount) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  if (mkfs_vfat().empty()) GTEST_SKIP() << "needs mkfs.vfat (apt-get install dosfstools)";
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    GTEST_SKIP() << "no mount namespace of our own here";
  Bbs bbs;
  fs::create_directory(bbs.dir / "FAT");
  if (run_program(mkfs_vfat(), "/", {"-C", bbs.dir / "fat.img", "4096"}, "UTC0").status != 0 ||
      run_program("/usr/bin/mount", "/", {"-t", "vfat", "-o", "loop", bbs.dir / "fat.img", bbs.dir / "FAT"}, "UTC0")
              .status != 0)
    GTEST_SKIP() << "this kernel mounts no vfat (or no loop device)";
  lists_on_fat(bbs, "FAT");
  umount2((bbs.dir / "FAT").c_str(), MNT_DETACH);
}

// The rule itself, for kernels without vfat: a refused fchmod or fchown is
// no failure where the file system keeps no modes (no such call, or FAT's
// and exFAT's EPERM), and a real refusal anywhere else. On every target.
TEST(FatListDirectory, ARefusedModeIsNoFailureOnlyOnFat) {
  struct Case {
    const char* what;
    int error;
    long type;  // fstatfs's f_type; 0: fstatfs failed
    bool none;
  } cases[] = {
      {"the kernel's FAT", EPERM, MSDOS_SUPER_MAGIC, true},
      {"exFAT", EPERM, EXFAT_SUPER_MAGIC, true},
      {"ext4", EPERM, EXT4_SUPER_MAGIC, false},
      {"tmpfs", EPERM, TMPFS_MAGIC, false},
      {"no answer from fstatfs", EPERM, 0, false},
      {"FUSE's FAT: no such call", ENOSYS, FUSE_SUPER_MAGIC, true},
      {"no such operation", EOPNOTSUPP, EXT4_SUPER_MAGIC, true},
      {"FAT, read-only", EROFS, MSDOS_SUPER_MAGIC, false},
      {"FAT, another failure", EIO, MSDOS_SUPER_MAGIC, false},
  };
  for (const Case& c : cases) {
    struct statfs answer = {};
    answer.f_type = decltype(answer.f_type)(c.type);
    EXPECT_EQ(dos::keeps_no_modes(c.error, c.type == 0 ? nullptr : &answer), c.none) << c.what;
  }
}

// A sysop's edit of a group line in place, of the same length, while a run
// on a FAT list directory is held before its rename (at its last look at the
// file), on the fake host over the real FUSE mount: FAT keeps the file's
// inode, size and times through such an edit, so only its bytes tell it.
// The edit is kept, and the next run rewrites it.
TEST(FatListDirectory, AnEditInPlaceOfTheSameLengthIsKept) {
  Bbs bbs;
  FuseFat fat(bbs.dir / "FAT");
  if (!fat.mounted()) GTEST_SKIP() << fat.why();
  bbs.dir.write("LIST.CFG", "LISTDIR: FAT\\LISTS\r\nSYSTEMDIR: BBS\r\n");
  Msg m = mail_of_today(bbs.clock);
  bbs.messages(42, {m});
  const std::string old_file = "000001\r\nNEWS\r\n";
  bbs.dir.write("FAT/LISTS/PA3XYZ", old_file);
  // The last look at the file by its name is the rewrite's look before the rename.
  fake::Host probe;
  fake::run(probe, bbs.dir, bbs.clock);
  const fake::Match look = {"FAT/LISTS/PA3XYZ", fake::Op::kLook};
  int looks = 0;
  for (const fake::Event& e : probe.events()) looks += fake::covers(look, e);
  ASSERT_GT(looks, 0);
  bbs.dir.write("FAT/LISTS/PA3XYZ", old_file);
  SystemLog log;
  fake::Host host;
  host.add({.match = look, .hold = true, .nth = looks});
  fake::Run run(host, bbs.dir, bbs.clock);
  run.start();
  ASSERT_TRUE(host.wait_held());
  int fd = open((bbs.dir / "FAT/LISTS/PA3XYZ").c_str(), O_WRONLY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(pwrite(fd, "WXWX", 4, 8), 4);
  close(fd);
  host.release();
  Result held = run.finish();
  ASSERT_EQ(held.status, 0);
  EXPECT_EQ(held.out, dos_text(head(" NEWS") + row(m, bbs.clock.key) + closing(1, 1)));
  EXPECT_EQ(bbs.dir.read("FAT/LISTS/PA3XYZ"), "000001\r\nWXWX\r\n");
  Logged next = run_logged(bbs.dir.path, bbs.clock.tz, five_seconds_at_most);
  EXPECT_EQ(next.run.out, dos_text(head(" WXWX") + row(m, bbs.clock.key) + closing(1, 1)));
  EXPECT_EQ(bbs.dir.read("FAT/LISTS/PA3XYZ"), "000042\r\nWXWX\r\n");
  EXPECT_EQ(log.texts(), std::vector<std::string>{});
}

// The log says the true cause. A message directory without any write bit
// is refused by the rule that makes it read-only, as on DOS, and the log
// says so, not "Permission denied" (which an unreadable one gives); so does
// the same rule for a user list file and a list directory.
TEST(LogCauses, TheReadOnlyRuleIsLoggedAsItself) {
  struct Case {
    const char* what;
    const char* file;
    mode_t mode;
    std::string out;  // after the start of the answer
  };
  const std::string not_created = dos_text(
      "\r\n \xFE"
      "Error: Could'n create file 'LISTS\\PA3XYZ'.\r\n\a");
  const Case cases[] = {
      {"message directory", "BBS/DIRMES.SYS", 0444, error("File 'BBS\\DIRMES.SYS' not found.")},
      {"user list file", "LISTS/PA3XYZ", 0444, dos_text(closing(0, 0, "Jan de Vries")) + not_created},
      {"list directory", "LISTS", 0555, dos_text(closing(0, 0, "Jan de Vries")) + not_created},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.messages(42, {});
    bbs.dir.write("LISTS/PA3XYZ", "1\r\n");
    ASSERT_EQ(chmod((bbs.dir / c.file).c_str(), c.mode), 0);
    Logged logged = in_process(bbs);
    EXPECT_EQ(logged.run.out, c.out) << c.what;
    ASSERT_EQ(logged.log.size(), 1u) << c.what;
    EXPECT_TRUE(
        logged.log[0].ends_with("(open " + (bbs.dir / c.file) + ": no write permission bit: read-only, as on DOS)"))
        << logged.log[0];
  }
}

// A rewrite whose new file is in place but whose directory's sync failed is
// no failure for the user (the listing counted, the file is new): the log
// says what it means, in a line apart from that of a rewrite that failed and
// kept the old file.
TEST(LogCauses, ALateSyncOfTheDirectoryIsLoggedApartAndShownToNoOne) {
  struct Case {
    const char* what;
    fake::Match fault;
    bool in_place;
  };
  const Case cases[] = {
      {"the directory's sync", {"LISTS", fake::Op::kSync}, true},
      {"the rename", {"", fake::Op::kRename}, false},
  };
  std::vector<std::string> lines;
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.messages(42, {});
    bbs.dir.write("LISTS/PA3XYZ", "1\r\n");
    fake::Host host;
    host.add({.match = c.fault, .error = EIO});
    Logged logged = fake_logged(host, bbs);
    const std::string file = bbs.dir / "LISTS/PA3XYZ";
    ASSERT_EQ(logged.log.size(), 1u) << c.what << ": " << testing::PrintToString(logged.log);
    const std::string& line = logged.log[0];
    lines.push_back(line);
    if (c.in_place) {
      EXPECT_EQ(logged.run.out, dos_text(closing(0, 0, "Jan de Vries"))) << c.what;
      EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000042\r\n") << c.what;
      EXPECT_EQ(line, "call PA3XYZ: '" + file + "' was rewritten, but the sync of its directory failed (fsync " +
                          (bbs.dir / "LISTS") +
                          ": Input/output error): the new file is in place, though a crash of "
                          "the machine soon after may bring back the old one.")
          << c.what;
    } else {
      EXPECT_EQ(logged.run.out,
                dos_text(closing(0, 0, "Jan de Vries")) + dos_text("\r\n \xFE"
                                                                   "Error: Could'n create file 'LISTS\\PA3XYZ'.\r\n\a"))
          << c.what;
      EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "1\r\n") << c.what;
      EXPECT_TRUE(line.starts_with("call PA3XYZ: Could'n create file 'LISTS\\PA3XYZ'.")) << line;
      EXPECT_NE(line.find("Input/output error"), std::string::npos) << line;
    }
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0], lines[1]);
}
