// Where real BBS machines put the program: no /proc, a sysop's files in the
// list directory, modes planted in a shared directory, a TZ that names a
// FIFO, control bytes in LIST.CFG's values, a drive alone as the list
// directory.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixture.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

mode_t mode_of(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

// Without /proc (a chroot, a sandbox) the user list file is still created
// and rewritten: a private mount namespace puts an empty /proc in place.
TEST(Environment, TheRewriteNeedsNoProc) {
  if (under_checker()) GTEST_SKIP() << "a checker needs /proc";
  Bbs bbs;
  bbs.messages(42, {mail_of_today(bbs.clock)});
  pid_t pid = fork();
  if (pid == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/proc", "tmpfs", 0, nullptr) != 0)
      _exit(77);
    if (access("/proc/self", F_OK) == 0) _exit(78);
    Result first = bbs.run();
    if (first.out.find("Error") != std::string::npos || bbs.dir.read("LISTS/PA3XYZ") != "000042\r\n") _exit(1);
    bbs.messages(43, {mail_of_today(bbs.clock)});
    Result again = bbs.run();
    if (again.out.find("Error") != std::string::npos || bbs.dir.read("LISTS/PA3XYZ") != "000043\r\n") _exit(2);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "a crash, signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here (needs root)";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the first run, 2: the rewrite";
  EXPECT_EQ(bbs.dir.tree(),
            (std::vector<std::string>{"BBS", "BBS/DIRMES.SYS", "BBS/INF.SYS", "LIST.CFG", "LISTS", "LISTS/PA3XYZ"}));
}

// Where the kernel names an unnamed file neither through its descriptor nor
// through /proc (both links answer ENOENT), the rewrite writes its file at
// the temporary name instead, and leaves nothing behind.
TEST(Environment, AnUnnamedFileThatCannotBeNamedFallsBackToTheTemporaryName) {
  if (!strace::usable()) GTEST_SKIP() << "needs strace and the plain program";
  for (const char* before : {"", "1\r\n"}) {
    Bbs bbs;
    bbs.messages(42, {});
    if (*before != '\0') bbs.dir.write("LISTS/PA3XYZ", before);
    Result r = strace::run(bbs.dir.path, bbs.clock.tz, {.calls = "linkat", .injects = {"linkat:error=ENOENT"}},
                           LIST_BINARY, {"PA3XYZ-1", "x", "0", "0"});
    EXPECT_EQ(r.out, dos_text(closing(0, 0, "Jan de Vries"))) << before;
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000042\r\n") << before;
    EXPECT_EQ(bbs.dir.tree(),
              (std::vector<std::string>{"BBS", "BBS/DIRMES.SYS", "BBS/INF.SYS", "LIST.CFG", "LISTS", "LISTS/PA3XYZ"}));
  }
}

// A file in the list directory that is not the program's: one whose first
// line holds no number is read as before but never rewritten; one with no
// text is.
TEST(Environment, ASysopsFileInTheListDirectoryIsLeftAsItIs) {
  struct Case {
    std::string bytes;
    std::string after;  // the file after the run: empty when it is left as it is
    std::string lc;     // the list head's LC line
    int groups;
  };
  const std::vector<Case> cases = {
      {"Notes of the sysop:\r\nkeep each\r\nof these lines\r\n", "", " KEEP,OF", 2},
      {"news\r\nwx\r\n", "", " WX", 1},
      {"  -\r\nwx\r\n", "", " WX", 1},
      {"", "000042\r\n", "*", 0},
      {"\x1A"
       "after the end\r\n",
       "000042\r\n", "*", 0},
      {" +7\r\nwx\r\n", "000042\r\nWX\r\n", " WX", 1},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    Msg m = mail_of_today(bbs.clock);
    bbs.messages(42, {m});
    bbs.dir.write("LISTS/PA3XYZ", c.bytes);
    Result r = bbs.run();
    EXPECT_EQ(r.out, dos_text(head(c.lc) + row(m, bbs.clock.key) + closing(1, c.groups))) << c.bytes;
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), c.after.empty() ? c.bytes : c.after) << c.bytes;
  }
}

// A rewrite keeps the permission bits only: a set-user-ID, set-group-ID or
// sticky bit planted on a user list file in a shared directory goes.
TEST(Environment, ARewriteKeepsOnlyThePermissionBits) {
  const std::vector<std::pair<mode_t, mode_t>> modes = {{0644, 0644},  {0600, 0600},  {04755, 0755},
                                                        {02644, 0644}, {01640, 0640}, {06777, 0777}};
  for (auto [before, after] : modes) {
    Bbs bbs;
    bbs.messages(42, {});
    bbs.dir.write("LISTS/PA3XYZ", "1\r\n");
    ASSERT_EQ(chmod((bbs.dir / "LISTS/PA3XYZ").c_str(), before), 0);
    bbs.run();
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000042\r\n");
    EXPECT_EQ(mode_of(bbs.dir / "LISTS/PA3XYZ"), after) << std::oct << before;
  }
}

// A temporary's name says whose it is: only ".CALL.list-tmp" is one, and only
// when no live run holds it locked is it removed. Every other file stays.
TEST(Environment, OnlyTheRunsOwnUnlockedTemporaryIsRemoved) {
  Bbs bbs;
  bbs.messages(42, {});
  bbs.dir.write("LISTS/PA3XYZ", "1\r\n");
  const std::vector<std::string> kept = {"LISTS/.PA3XYZ.backup", "LISTS/.PA3XYZ.ABCDEF", "LISTS/.PA3XYZ.list-tmp.x",
                                         "LISTS/.PA3XYZ.list-tmpX", "LISTS/.PE1ALL.list-tmp"};
  for (const std::string& name : kept) bbs.dir.write(name, "the sysop's\r\n");
  bbs.dir.write("LISTS/.PA3XYZ.list-tmp", "a killed run's\r\n");
  bbs.run();
  EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000042\r\n");
  for (const std::string& name : kept) EXPECT_EQ(bbs.dir.read(name), "the sysop's\r\n") << name;
  EXPECT_FALSE(bbs.dir.exists("LISTS/.PA3XYZ.list-tmp"));

  // One that a live run holds locked stays, and that run puts its own file in
  // place; this one's rewrite gives way, which the log says once.
  bbs.messages(43, {});
  bbs.dir.write("LISTS/.PA3XYZ.list-tmp", "a live run's\r\n");
  int held = open((bbs.dir / "LISTS/.PA3XYZ.list-tmp").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  SystemLog log;
  Result r = bbs.run();
  close(held);
  EXPECT_EQ(r.out.find("Error"), std::string::npos) << r.out;
  EXPECT_EQ(bbs.dir.read("LISTS/.PA3XYZ.list-tmp"), "a live run's\r\n");
  EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000042\r\n");
  EXPECT_EQ(log.texts(), (std::vector<std::string>{"call PA3XYZ: The rewrite of '" + (bbs.dir / "LISTS/PA3XYZ") +
                                                   "' gave way to another run for the same call, which holds '" +
                                                   (bbs.dir / "LISTS/.PA3XYZ.list-tmp") +
                                                   "': the number line stays as that run leaves it, so the next "
                                                   "run may show these rows again."}));
}

// A killed run's temporary goes with the next rewrite of that user's file,
// also with the user's first, which creates the file without needing the name.
TEST(Environment, AKilledRunsTemporaryGoesWithTheUsersFirstRun) {
  Bbs bbs;
  bbs.messages(42, {});
  bbs.dir.write("LISTS/.PA3XYZ.list-tmp", "a killed run's\r\n");
  EXPECT_EQ(bbs.run().out, dos_text(closing(0, 0, "Jan de Vries")));
  EXPECT_EQ(bbs.dir.tree(),
            (std::vector<std::string>{"BBS", "BBS/DIRMES.SYS", "BBS/INF.SYS", "LIST.CFG", "LISTS", "LISTS/PA3XYZ"}));
  EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000042\r\n");
}

// What stands at the temporary name and is no regular file is not a run's:
// it is kept. (A directory could not show it: removing one fails anyway.)
TEST(Environment, AFifoAtTheTemporaryNameIsKept) {
  struct Case {
    const char* before;  // the user list file, or nullptr for none
    bool rewritten;      // what the rewrite does with the name taken
  };
  const Case cases[] = {
      {nullptr, true},  // a new file is linked in without the name
      {"1\r\n", true},  // the FIFO kept, the rewrite done through another temporary name
  };
  for (const Case& k : cases) {
    const std::string what = k.before == nullptr ? "a first run" : "a rewrite";
    Bbs bbs;
    bbs.messages(42, {});
    if (k.before != nullptr) bbs.dir.write("LISTS/PA3XYZ", k.before);
    fs::create_directories(bbs.dir / "LISTS");
    ASSERT_EQ(mkfifo((bbs.dir / "LISTS/.PA3XYZ.list-tmp").c_str(), 0644), 0);
    Result r = run_list(bbs.dir.path, {"PA3XYZ-1", "x", "0", "0"}, bbs.clock.tz, [] { alarm(5); });
    struct stat st;
    ASSERT_EQ(lstat((bbs.dir / "LISTS/.PA3XYZ.list-tmp").c_str(), &st), 0) << what;
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << what;
    const std::string failed = error("Could'n create file 'LISTS\\PA3XYZ'.") + "\a";  // and the bell
    EXPECT_EQ(r.out, dos_text(closing(0, 0, "Jan de Vries")) + (k.rewritten ? "" : failed)) << what;
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), k.rewritten ? "000042\r\n" : k.before) << what;
  }
}

namespace {

void five_seconds_at_most() { alarm(5); }

// The TZDIR a run is given (empty: none).
std::string tz_dir;

void five_seconds_at_most_in_tz_dir() {
  if (!tz_dir.empty()) setenv("TZDIR", tz_dir.c_str(), 1);
  alarm(5);
}

}  // namespace

// A TZ that names a FIFO (or anything but a regular file) is not handed to
// the C library, which would hang reading it: the run uses UTC. A relative
// name is looked for below TZDIR, as the C library looks for it.
TEST(Environment, ATimeZoneThatNamesAFifoHangsNothing) {
  Bbs bbs;
  bbs.messages(0, {});
  ASSERT_EQ(mkfifo((bbs.dir / "zone").c_str(), 0644), 0);
  const std::vector<std::pair<std::string, std::string>> zones = {
      {bbs.dir / "zone", ""},  {":" + bbs.dir.path + "/zone", ""}, {"/dev/null", ""}, {"zone", bbs.dir.path},
      {":zone", bbs.dir.path},
  };
  for (const auto& [tz, dir] : zones) {
    tz_dir = dir;
    Result r = run_list(bbs.dir.path, {"PA3XYZ-1", "x", "0", "0"}, tz, five_seconds_at_most_in_tz_dir);
    EXPECT_EQ(r.status, 0) << tz << " below " << dir;
    EXPECT_EQ(r.out, dos_text(closing(0, 0, "Jan de Vries"))) << tz << " below " << dir;
  }
  tz_dir.clear();
}

// A TZ that names a symbolic link to a zone (tzdata's older names are such
// links) is that zone: a day there is not UTC's.
TEST(Environment, ATimeZoneThatNamesALinkToAZoneIsThatZone) {
  const std::string zone = "/usr/share/zoneinfo/Etc/GMT-14";  // fourteen hours east of UTC
  if (!fs::exists(zone)) GTEST_SKIP() << "needs tzdata";
  Bbs bbs;
  fs::create_symlink(zone, bbs.dir / "zone");
  // Today there, and today in UTC: two days that overlap by ten hours at the most.
  const std::time_t now = std::time(nullptr);
  const std::time_t east = 14 * 3600;
  const std::time_t there = (now + east) / 86400 * 86400 - east, utc = now / 86400 * 86400;
  auto in = [](std::time_t t, std::time_t day) { return t >= day && t < day + 86400; };
  Msg of_there = mail_of_today(bbs.clock), of_utc = mail_of_today(bbs.clock);
  of_there.date = there < utc ? there : there + 86399;
  of_there.number = 8;
  of_utc.date = utc < there ? utc : utc + 86399;
  ASSERT_TRUE(in(of_there.date, there) && !in(of_there.date, utc));
  ASSERT_TRUE(in(of_utc.date, utc) && !in(of_utc.date, there));
  bbs.messages(9, {of_there, of_utc});
  std::time_t local = of_there.date + east;
  struct tm tm;
  gmtime_r(&local, &tm);
  char key[16];
  std::strftime(key, sizeof key, "%d-%b", &tm);
  for (const std::string& tz : {bbs.dir / "zone", ":" + bbs.dir.path + "/zone"}) {
    Result r = run_list(bbs.dir.path, {"PA3XYZ-1", "x", "0", "0"}, tz, five_seconds_at_most);
    EXPECT_EQ(r.out, dos_text(head("*") + row(of_there, key) + closing(1, 0))) << tz;
  }
}

// LIST.CFG's values reach the user inside messages as the rows show texts:
// no control byte acts on the terminal.
TEST(Environment, ControlBytesInListCfgValuesAreShownAsQuestionMarks) {
  Bbs bbs;
  bbs.messages(0, {});
  bbs.dir.write("LIST.CFG", "LISTDIR: li\x1B[2Jsts/x/y\r\nSYSTEMDIR: BBS\r\n");
  EXPECT_EQ(bbs.run().out, error("Couldn't create Dir 'LI?[2JSTS/X/Y'."));
  bbs.dir.write("LIST.CFG", "LISTDIR: LISTS\r\nSYSTEMDIR: b\x07s\r\n");
  EXPECT_EQ(bbs.run().out, error("File 'B?S\\DIRMES.SYS' not found."));
}

// A drive alone is that drive's current directory: the user list file is
// written in the directory that was checked.
TEST(Environment, ADriveAloneAsTheListDirectory) {
  Bbs bbs;
  bbs.messages(42, {});
  bbs.dir.write("LIST.CFG", "LISTDIR: C:\r\nSYSTEMDIR: BBS\r\n");
  EXPECT_EQ(bbs.run().out, dos_text(closing(0, 0, "Jan de Vries")));
  EXPECT_EQ(bbs.dir.read("PA3XYZ"), "000042\r\n");
  EXPECT_FALSE(fs::exists("/PA3XYZ"));
}

// The start script: relative paths are the caller's, and a start that cannot
// start is answered on standard output in list's form (under inetd standard
// error is the caller's too), with exit status 0, and logged for the sysop
// at the log socket that LIST_LOG_SOCKET names, as list logs.
// A BBS without messages for the start script, with list in its bin/.
void ready_for_start_script(Bbs& bbs) {
  bbs.messages(0, {});
  fs::create_directory(bbs.dir / "bin");
  if (emulated())  // start-list runs one program: here the emulator's run of list
    bbs.dir.write("bin/list", "#!/bin/sh\nexec $LIST_EMULATOR " LIST_BINARY " \"$@\"\n");
  else fs::copy_file(LIST_BINARY, bbs.dir / "bin/list");
  fs::permissions(bbs.dir / "bin/list", fs::perms::owner_all, fs::perm_options::add);
}

const std::string kHouseForm =
    "\r\r\n \xFE"
    "Error: ";

TEST(Environment, TheStartScriptAnswersInListsForm) {
  Bbs bbs;
  ready_for_start_script(bbs);
  const std::string& house = kHouseForm;
  const std::string no_dir = "Couldn't change to the BBS directory '" + (bbs.dir / "missing") + "'.";
  const std::string no_program = "The program '" + (bbs.dir / "bin/none") + "' is not there.";
  struct Case {
    std::vector<std::string> env;
    std::string out;
    std::vector<std::string> logged;
  } cases[] = {
      {{"LIST_BBS_DIR=.", "LIST_PROGRAM=bin/list"}, dos_text(closing(0, 0, "Jan de Vries")), {}},
      {{"LIST_BBS_DIR=" + (bbs.dir / "missing"), "LIST_PROGRAM=bin/list"},
       house + no_dir + "\r\r\n",
       {"start-list: " + no_dir}},
      {{"LIST_BBS_DIR=.", "LIST_PROGRAM=bin/none"}, house + no_program + "\r\r\n", {"start-list: " + no_program}},
      // On a telnet connection each 0xFF goes out twice, as list sends it; the log has it once.
      {{"LIST_BBS_DIR=" + (bbs.dir / "missing\xFF\xFA"), "LIST_PROGRAM=bin/list", "LIST_TELNET=1"},
       house + "Couldn't change to the BBS directory '" + (bbs.dir / "missing\xFF\xFF\xFA") + "'.\r\r\n",
       {"start-list: Couldn't change to the BBS directory '" + (bbs.dir / "missing\xFF\xFA") + "'."}},
      {{"LIST_BBS_DIR=.", "LIST_PROGRAM=bin/list", "LIST_TELNET=1"}, dos_text(closing(0, 0, "Jan de Vries")), {}},
      {{"LIST_BBS_DIR=.", "LIST_PROGRAM=bin/list", "LIST_TZ=Nowhere/Atlantis"},
       dos_text(closing(0, 0, "Jan de Vries")),
       {"start-list: TZ 'Nowhere/Atlantis' names no installed time zone (/usr/share/zoneinfo/Nowhere/Atlantis): "
        "the dates are UTC"}},
  };
  SystemLog log;
  for (const Case& c : cases) {
    std::vector<std::string> args = {"LIST_DEFAULTS=/nonexistent", "LIST_TZ=" + bbs.clock.tz, "TZDIR="};
    args.insert(args.end(), c.env.begin(), c.env.end());
    args.insert(args.end(), {START_LIST, "PA3XYZ-1", "x", "0", "0"});
    Result r = run_program("/usr/bin/env", bbs.dir.path, args, bbs.clock.tz);
    EXPECT_EQ(r.status, 0) << c.env[0];
    EXPECT_EQ(r.out, c.out) << c.env[0];
    EXPECT_EQ(r.err, "") << c.env[0];
    EXPECT_EQ(log.texts(), c.logged) << c.env[0];
  }
}

// start-list reads its settings file as the front does, line by line, never
// by the shell: nothing is expanded, and a line that is not NAME=value stops
// the start in list's form and in the log, taken in no part.
TEST(Environment, TheStartScriptReadsItsSettingsAsNameValueLines) {
  Bbs bbs;
  ready_for_start_script(bbs);
  const std::string& house = kHouseForm;
  const std::string settings = bbs.dir / "settings";
  const std::string program = "LIST=" + (bbs.dir / "bin/list") + "\n";
  const std::string listed = dos_text(closing(0, 0, "Jan de Vries"));
  auto bad_line = [&](int number) {
    return "Line " + std::to_string(number) + " of the settings file '" + settings + "' is not NAME=value.";
  };
  const std::string unexpanded = "Couldn't change to the BBS directory '" + (bbs.dir / "$HOME/bbs") + "'.";
  struct Case {
    std::string text;
    std::string error;  // empty: the listing
  } cases[] = {
      {"BBS_DIR=" + bbs.dir.path + "\n" + program, ""},
      {"# the BBS\r\n\r\n  export BBS_DIR=\"" + bbs.dir.path + "\"  # it's here\r\nTCP_TIMEOUT=5\r\n" + program, ""},
      {"BBS_DIR='" + bbs.dir.path + "'\nBBS_TZ=\n" + program, ""},
      {"BBS_DIR=$HOME/bbs\n" + program, unexpanded},
      {"BBS_DIR=\"" + bbs.dir.path + "\n" + program, bad_line(1)},
      {program + "# the end\nexit\n", bad_line(3)},
      {program + "BBS_DIR=" + bbs.dir.path + " extra\n", bad_line(2)},
      {program + "BBS DIR=" + bbs.dir.path + "\n", bad_line(2)},
      // A quote in a quoted value, with an "=" before it, is part of the value, as the front reads it.
      {"BBS_DIR=" + bbs.dir.path + "\nOTHER=\"a=b's\"\n" + program, ""},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // An emptied value gives the setting back its default, as the front's settings and a shell's assignment do.
  if (!fs::exists("/var/lib/quendel"))
    all.push_back({program + "BBS_DIR=" + bbs.dir.path + "\nBBS_DIR=\n",
                   "Couldn't change to the BBS directory '/var/lib/quendel'."});
  SystemLog log;
  for (const Case& c : all) {
    bbs.dir.write("settings", c.text);
    Result r = run_program(
        "/usr/bin/env", bbs.dir.path,
        {"LIST_DEFAULTS=" + settings, "LIST_TZ=" + bbs.clock.tz, "TZDIR=", START_LIST, "PA3XYZ-1", "x", "0", "0"},
        bbs.clock.tz);
    EXPECT_EQ(r.status, 0) << c.text;
    EXPECT_EQ(r.out, c.error.empty() ? listed : house + c.error + "\r\r\n") << c.text;
    EXPECT_EQ(r.err, "") << c.text;
    EXPECT_EQ(log.texts(),
              c.error.empty() ? std::vector<std::string>{} : std::vector<std::string>{"start-list: " + c.error})
        << c.text;
  }
}

// A settings file in a directory that the user who starts list may not search
// is one it cannot read, not one that is missing: the start stops and says so,
// where it once went on with the defaults (another BBS directory, UTC dates).
TEST(Environment, TheStartScriptTakesAnUnreachableSettingsFileForNoAbsence) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the script as nobody";
  TempDir d(Reach::everyone);
  fs::copy_file(START_LIST, d / "start-list");
  fs::permissions(d / "start-list", fs::perms(0755));
  d.write("locked/settings", "BBS_DIR=" + d.path + "\n");
  fs::permissions(d / "locked", fs::perms::owner_all);
  const std::string settings = d / "locked/settings";
  const std::string missing = d / "locked-not/settings";
  struct Case {
    std::string defaults;
    std::string error;
  } cases[] = {
      {settings, "Couldn't read the settings file '" + settings + "'."},
      // A file that is not there, or whose path runs through a file, is missing: the defaults stand.
      {missing, "Couldn't change to the BBS directory '" + (d / "nowhere") + "'."},
      {d / "start-list/settings", "Couldn't change to the BBS directory '" + (d / "nowhere") + "'."},
  };
  SystemLog log(Reach::everyone);
  for (const Case& c : cases) {
    Result r = run_program(
        "/usr/bin/env", d.path,
        {"LIST_DEFAULTS=" + c.defaults, "LIST_BBS_DIR=" + (d / "nowhere"), d / "start-list", "PA3XYZ-1", "x", "0", "0"},
        "UTC0", [] {
          if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
        });
    EXPECT_EQ(r.status, 0) << c.defaults;
    EXPECT_EQ(r.out, kHouseForm + c.error + "\r\r\n") << c.defaults;
    EXPECT_EQ(log.texts(), std::vector<std::string>{"start-list: " + c.error}) << c.defaults;
  }
}
