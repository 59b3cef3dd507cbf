// The message directory: record layout, the record count, the header record
// and the backward scan of today's run.
#include "files/message_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fixture.h"
#include "list/closing_line.h"
#include "list/scan.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// The offset may leave today despite the name: callers pass 13, 30 or 40 hours for later days and
// -20, -24, -30 or -48 for earlier ones.
Msg today(const Clock& c, int32_t number, int hours = 0) {
  Msg m;
  m.number = number;
  m.date = c.at(hours);
  m.title = "Msg " + std::to_string(number);
  return m;
}

std::string expected_listing(const Clock& c, const std::vector<Msg>& rows) {
  std::string out = rows.empty() ? "" : head("*");
  for (const Msg& m : rows) out += row(m, c.key);
  return dos_text(out + closing(int(rows.size()), 0, "Jan de Vries"));
}

}  // namespace

TEST(Record, FieldsAreTakenFromTheirOffsets) {
  Msg m;
  m.type = 'P';
  m.status = 'K';
  m.number = -2;
  m.size = 0x01020304;
  m.date = 1146787200;
  m.route = std::string(41, 'R');
  m.exped = "EXPEDIT";
  m.to = "TOTOTOT";
  m.title = std::string(61, 'T');
  m.free = std::string(16, 'F');
  std::string bytes = record(m);
  const files::RecordView rec(bytes.data());
  // A text field ends at its NUL or at its width, never in the next field.
  auto text = [&rec](files::Field f) { return std::string(rec.text(f), strnlen(rec.text(f), files::width_of(f))); };
  EXPECT_EQ(rec.mark(files::kType), 'P');
  EXPECT_EQ(rec.mark(files::kStatus), 'K');
  EXPECT_EQ(rec.message_number(), -2);
  EXPECT_EQ(rec.number(files::kSize), 0x01020304);
  EXPECT_EQ(rec.number(files::kDate), 1146787200);
  EXPECT_EQ(rec.date(), 1146787200);
  EXPECT_EQ(text(files::kBbs), "PI8BBS");
  EXPECT_EQ(text(files::kRoute), std::string(41, 'R'));
  EXPECT_EQ(text(files::kExped), "EXPEDIT");
  EXPECT_EQ(text(files::kTo), "TOTOTOT");
  EXPECT_EQ(text(files::kBid), "123_PI8BBS");
  EXPECT_EQ(text(files::kTitle), std::string(61, 'T'));
  EXPECT_EQ(text(files::kFree), std::string(16, 'F'));
}

TEST(Scan, VisitsRecordsFromTheNewestBackwards) {
  Bbs bbs;
  std::vector<Msg> msgs = {today(bbs.clock, 10, -3), today(bbs.clock, 11, -2), today(bbs.clock, 12, -1)};
  bbs.messages(0, msgs);
  EXPECT_EQ(bbs.run().out, expected_listing(bbs.clock, {msgs[2], msgs[1], msgs[0]}));
}

TEST(Scan, SmallDirectoriesExamineNoRecord) {
  for (size_t size : {0, 100, 194, 387}) {
    Bbs bbs;
    Msg m = today(bbs.clock, 1);
    bbs.dir.write("BBS/DIRMES.SYS", dirmes(0, {m, m}).substr(0, size));
    EXPECT_EQ(bbs.run("PA3XYZ-1", "256").out, expected_listing(bbs.clock, {})) << size;
    // The header record is never listed, even one that looks like a message of today.
    bbs.dir.write("BBS/DIRMES.SYS", (record(m) + record(m)).substr(0, size));
    EXPECT_EQ(bbs.run("PA3XYZ-1", "256").out, expected_listing(bbs.clock, {})) << size;
  }
  Bbs bbs;
  Msg header = today(bbs.clock, 99), m = today(bbs.clock, 1);
  bbs.dir.write("BBS/DIRMES.SYS", record(header) + record(m));
  EXPECT_EQ(bbs.run("PA3XYZ-1", "256").out, expected_listing(bbs.clock, {m}));
}

TEST(Scan, BytesAfterTheLastWholeRecordAreNeverRead) {
  Bbs bbs;
  std::vector<Msg> msgs;
  for (int i = 1; i <= 5; ++i) msgs.push_back(today(bbs.clock, i));
  // 1070 bytes: the header, records 1 to 4, and 100 bytes of record 5.
  bbs.dir.write("BBS/DIRMES.SYS", dirmes(0, msgs).substr(0, 1070));
  EXPECT_EQ(bbs.run("PA3XYZ-1", "256").out, expected_listing(bbs.clock, {msgs[3], msgs[2], msgs[1], msgs[0]}));
}

// A file that ends in part of a record (a BBS in the middle of appending
// one) is no file shortened during the run: the part is not counted, the
// number line moves as for whole records (since the last run to the lower of
// the header's number and the newest whole record's), and nothing is logged.
// Plain runs: on every target.
TEST(Scan, PartOfARecordAtTheEndIsNoChangeOfTheFile) {
  struct Case {
    const char* since;
    int32_t header;
    std::vector<int32_t> rows;  // newest first
    const char* number_line;
  };
  const Case cases[] = {
      {"LASTRUN", 9, {4, 3}, "000004\r\n"},
      {"LASTRUN", 3, {4, 3}, "000003\r\n"},
      {"TODAY", 9, {4, 3, 2, 1}, "000009\r\n"},
  };
  for (const Case& k : cases) {
    const std::string what = std::string(k.since) + ", header " + std::to_string(k.header);
    Bbs bbs;
    bbs.dir.write("LIST.CFG", "LISTDIR: LISTS\r\nSYSTEMDIR: BBS\r\nSINCE: " + std::string(k.since) + "\r\n");
    std::vector<Msg> msgs;
    for (int i = 1; i <= 5; ++i) msgs.push_back(today(bbs.clock, i, i - 6));
    // The header, records 1 to 4, and 100 bytes of record 5.
    bbs.dir.write("BBS/DIRMES.SYS", dirmes(k.header, msgs).substr(0, 5 * files::kRecordSize + 100));
    bbs.dir.write("LISTS/PA3XYZ", "000002\r\n");
    SystemLog log;
    std::vector<Msg> rows;
    for (int32_t n : k.rows) rows.push_back(msgs[size_t(n - 1)]);
    EXPECT_EQ(bbs.run().out, expected_listing(bbs.clock, rows)) << what;
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), k.number_line) << what;
    EXPECT_EQ(log.texts(), std::vector<std::string>{}) << what;
  }
}

TEST(Scan, NewerRecordsOfAnotherDayArePassedOver) {
  Bbs bbs;
  Msg a = today(bbs.clock, 1, -2), b = today(bbs.clock, 2, -1);
  Msg tomorrow = today(bbs.clock, 3, 13), later = today(bbs.clock, 4, 40);
  bbs.messages(0, {a, b, tomorrow, later});
  EXPECT_EQ(bbs.run().out, expected_listing(bbs.clock, {b, a}));
}

TEST(Scan, ARecordOfAnotherDayEndsTodaysRun) {
  Bbs bbs;
  Msg a = today(bbs.clock, 1, -5), yesterday = today(bbs.clock, 2, -20), b = today(bbs.clock, 3, -4),
      c = today(bbs.clock, 4, -3);
  bbs.messages(0, {a, yesterday, b, c});
  EXPECT_EQ(bbs.run().out, expected_listing(bbs.clock, {c, b}));
}

// Today's run is a run of records of today, listed or not: records of today
// for other users, then an older one, end the scan there.
TEST(Scan, TodaysRunEndsAtAnOlderRecordWhenNothingInItIsListed) {
  Bbs bbs;
  Msg mine = today(bbs.clock, 1, -5), older = today(bbs.clock, 2, -30);
  mine.type = 'P';
  mine.to = "PA3XYZ";
  std::vector<Msg> msgs = {mine, older};
  for (int i = 3; i <= 5; ++i) {
    Msg theirs = today(bbs.clock, i, -4 + i / 2);
    theirs.type = 'P';
    theirs.to = "PA0ZZZ";
    msgs.push_back(theirs);
  }
  bbs.messages(0, msgs);
  EXPECT_EQ(bbs.run().out, expected_listing(bbs.clock, {}));
}

namespace {

// The bytes a run of list with `args` in `dir` read, by the kernel's count.
long bytes_read(const std::string& dir, const std::string& tz, const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TZ", tz.c_str(), 1);
    exec_program(LIST_BINARY, args);
  }
  // The bytes a process read stay in /proc until it is reaped.
  siginfo_t info;
  if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0) return -1;
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  long rchar = -1;
  for (std::string key; io >> key;)
    if (key == "rchar:") io >> rchar;
  waitpid(pid, nullptr, 0);
  return rchar;
}

}  // namespace

// And it ends there at once: 200,000 older records are never read.
TEST(Scan, ANormalRunReadsTodaysRunAndOneMoreRecord) {
  if (under_checker()) GTEST_SKIP() << "a checker or a loader reads files of its own";
  Bbs bbs;
  std::string bytes = dirmes(0, {});
  Msg old = today(bbs.clock, 1, -48);
  const std::string old_record = record(old);
  for (int i = 0; i < 200'000; ++i) bytes += old_record;
  for (int i = 0; i < 3; ++i) {
    Msg theirs = today(bbs.clock, 200'001 + i, -1);
    theirs.type = 'P';
    theirs.to = "PA0ZZZ";
    bytes += record(theirs);
  }
  bbs.dir.write("BBS/DIRMES.SYS", bytes);
  // An emulator reads the program's file: what it reads for the banner alone (a run that opens no file) is its own.
  const long emulators = emulated() ? bytes_read(bbs.dir.path, bbs.clock.tz, {}) : 0;
  const long rchar = bytes_read(bbs.dir.path, bbs.clock.tz, {"PA3XYZ-1", "x", "0", "0"}) - emulators;
  std::cout << "bytes read: " << rchar << (emulated() ? " (beyond the emulator's own)" : "") << "\n";
  EXPECT_GT(rchar, 4 * 194);
  EXPECT_LT(rchar, 40 * 1024) << "one block of the scan, the header and the small files";
}

TEST(Scan, TheSameDayOfAnEarlierYearIsNotToday) {
  Bbs bbs;
  Msg year_ago = today(bbs.clock, 1);
  year_ago.date = bbs.clock.noon - 365 * 86400;
  Msg leap_year_ago = year_ago;
  leap_year_ago.date -= 86400;
  Msg yesterday = today(bbs.clock, 2, -24);
  bbs.messages(0, {year_ago, leap_year_ago, yesterday});
  EXPECT_EQ(bbs.run("PA3XYZ-1", "256").out, expected_listing(bbs.clock, {}));
}

TEST(Scan, TheDayEndsAtLocalMidnight) {
  Bbs bbs;
  Msg first = today(bbs.clock, 1), last = today(bbs.clock, 2), before = today(bbs.clock, 3),
      after = today(bbs.clock, 4);
  first.date = bbs.clock.noon - 12 * 3600;
  last.date = bbs.clock.noon + 12 * 3600 - 1;
  before.date = first.date - 1;
  after.date = last.date + 1;
  bbs.messages(0, {before, first, last, after});
  EXPECT_EQ(bbs.run("PA3XYZ-1", "256").out, expected_listing(bbs.clock, {last, first}));
}

// A directory that the host BBS shortens during the run: the scan goes on in
// the records the file still holds, the run goes on to its closing line, and
// the run knows the file changed.
TEST(Scan, AShortReadListsTheRecordsLeft) {
  TempDir d;
  Clock clock = noon_clock();
  std::vector<Msg> msgs = {today(clock, 1), today(clock, 2), today(clock, 3)};
  d.write("DIRMES.SYS", dirmes(0, msgs));
  fs::path old = fs::current_path();
  fs::current_path(d.path);
  list::RunState run(-1);
  run.today = {clock.noon - 43200, clock.noon + 43200};
  run.today_key = clock.key;
  run.read_all = true;
  ASSERT_TRUE(run.messages.open("DIRMES.SYS").ok());
  run.record_count = 6;  // counted before two records went
  EXPECT_TRUE(list::scan_todays_run(run).ok());
  list::print_closing_line(run);
  fs::current_path(old);
  EXPECT_TRUE(run.messages_shortened);
  EXPECT_EQ(run.console.text(), expected_listing(clock, {msgs[2], msgs[1], msgs[0]}));
  // The walk of SINCE: LASTRUN as well.
  fs::current_path(d.path);
  list::RunState since(-1);
  since.today = run.today;
  since.read_all = true;
  since.user_list_number = 1;
  ASSERT_TRUE(since.messages.open("DIRMES.SYS").ok());
  since.record_count = 6;
  EXPECT_TRUE(list::scan_since_last_run(since).ok());
  fs::current_path(old);
  EXPECT_TRUE(since.messages_shortened);
  EXPECT_EQ(since.rows_listed, 2);
}

// Every read of the directory tells a file that ended from one that is not there.
TEST(MessageDirReads, AFileThatEndsIsNotAMissingOne) {
  TempDir d;
  Clock clock = noon_clock();
  d.write("SHORT", std::string(100, 'x'));
  d.write("THREE", dirmes(9, {today(clock, 1), today(clock, 2)}));
  fs::path old = fs::current_path();
  fs::current_path(d.path);
  files::MessageDir messages;
  const unsigned char* raw = nullptr;
  uint64_t found = 0;
  EXPECT_EQ(messages.open("MISSING").kind, dos::Status::kAbsent);
  ASSERT_TRUE(messages.open("SHORT").ok());
  EXPECT_EQ(messages.header().kind, dos::Status::kEnded);
  EXPECT_EQ(messages.last_number(), 0);
  ASSERT_TRUE(messages.open("THREE").ok());
  EXPECT_TRUE(messages.header().ok());
  EXPECT_EQ(messages.last_number(), 9);
  EXPECT_TRUE(messages.read_record(2, raw).ok());
  EXPECT_EQ(messages.read_record(3, raw).kind, dos::Status::kEnded);  // as a shortened file ends
  EXPECT_EQ(raw, nullptr);
  EXPECT_EQ(messages
                .find_newest(
                    5, [](files::RecordView) { return true; }, found)
                .kind,
            dos::Status::kEnded);
  fs::current_path(old);
}

TEST(Scan, FindsTodayFarBackInALargeDirectory) {
  Bbs bbs;
  std::vector<Msg> msgs;
  // Records 1501 to 3000 are of tomorrow, so the scan passes 1500 records, 291,000 bytes, before
  // it meets the first of today.
  for (int i = 1; i <= 3000; ++i) msgs.push_back(today(bbs.clock, i, i <= 1500 ? -2 : 30));
  bbs.messages(0, msgs);
  Result r = bbs.run("PA3XYZ-1", "256");
  // The space after the number keeps a longer one, such as 15000, from matching.
  EXPECT_NE(r.out.find("Gevonden berichten: 1500 "), std::string::npos);
  EXPECT_NE(r.out.find(dos_text(row(msgs[1499], bbs.clock.key))), std::string::npos);
  EXPECT_NE(r.out.find(dos_text(row(msgs[0], bbs.clock.key))), std::string::npos);
}

// Record positions past 4 GiB: a sparse directory of 23,000,000 records.
TEST(Scan, ReadsRecordsPastFourGibibytes) {
  Bbs bbs;
  const int64_t count = 23'000'000;
  std::vector<Msg> last = {today(bbs.clock, 101, -3), today(bbs.clock, 102, -2), today(bbs.clock, 103, -1)};
  bbs.dir.write("BBS/DIRMES.SYS", dirmes(77, {}));
  fs::resize_file(bbs.dir / "BBS/DIRMES.SYS", uintmax_t(count * 194));
  {
    std::fstream f(bbs.dir / "BBS/DIRMES.SYS", std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff((count - 3) * 194));
    for (const Msg& m : last) f << record(m);
  }
  ASSERT_GT(fs::file_size(bbs.dir / "BBS/DIRMES.SYS"), uintmax_t(1) << 32);
  EXPECT_EQ(bbs.run("PA3XYZ-1", "256").out, expected_listing(bbs.clock, {last[2], last[1], last[0]}));
  EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000077\r\n");

  int64_t counted = 0;
  fs::path old = fs::current_path();
  fs::current_path(bbs.dir.path);
  files::MessageDir messages;
  EXPECT_TRUE(messages.open("BBS\\DIRMES.SYS").ok());
  counted = messages.record_count();
  fs::current_path(old);
  EXPECT_EQ(counted, count);
}
