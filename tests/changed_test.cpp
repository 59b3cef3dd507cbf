// Runs under which the host BBS writes DIRMES.SYS: appends at each point of
// the start-up and the scan, a file shortened during the walk and the search,
// and files of more records than 32 bits count. A run is held at one call of
// one file (strace's path filter), the test writes the file, then lets it go.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "files/record.h"
#include "fixture.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

const std::string kLastRun = "LISTDIR: LISTS\r\nSYSTEMDIR: BBS\r\nSINCE: LASTRUN\r\n";

// Messages first to last, all of today but for those of `tomorrow` and above.
std::vector<Msg> numbered(const Clock& c, int32_t first, int32_t last, int32_t tomorrow = 0) {
  std::vector<Msg> msgs;
  for (int32_t i = first; i <= last; ++i) msgs.push_back(bulletin(i, c.at(tomorrow != 0 && i >= tomorrow ? 30 : -1)));
  return msgs;
}

// The listing of these records as given (newest first), each row with its own date key.
std::string listing(const Clock& c, const std::vector<Msg>& rows) {
  std::string out = rows.empty() ? "" : head("*");
  for (const Msg& m : rows) out += row(m, c.key_of(m.date));
  return dos_text(out + closing(int(rows.size()), 0, "Jan de Vries"));
}

std::vector<Msg> newest_first(std::vector<Msg> msgs) { return {msgs.rbegin(), msgs.rend()}; }

void set_header(const TempDir& d, int32_t last) {
  std::fstream f(d / "BBS/DIRMES.SYS", std::ios::in | std::ios::out | std::ios::binary);
  f.seekp(2);
  f << dirmes(last, {}).substr(2, 4);
}

void append_record(const TempDir& d, const Msg& m) {
  std::ofstream(d / "BBS/DIRMES.SYS", std::ios::app | std::ios::binary) << record(m);
}

const std::vector<std::string> kArgs = {"PA3XYZ-1", "x", "0", "0"};

// A run of list under strace with the `nth` call `call` of `path` (as the
// program names it) held at its entry or its exit, started once the test's
// private log is in place.
struct HeldRun {
  std::string call = {};
  int nth = 1;
  bool at_exit = false;
  std::string dir = {};
  pid_t pid = -1;

  void start(const Bbs& bbs, const std::string& path) {
    dir = bbs.dir.path;
    const std::string inject = call + ":delay_" + (at_exit ? "exit" : "enter") + "=1000000:when=" + std::to_string(nth);
    pid = strace::start(dir, bbs.clock.tz, {.paths = {path}, .calls = call, .injects = {inject}, .log = dir + "/trace"},
                        LIST_BINARY, kArgs, dir + "/out");
  }
  // The handshake: strace shows the call entered (held at its entry) or done
  // (held at its exit, where its line ends "(DELAYED)").
  bool reached() const {
    if (!at_exit) return strace::wait_for_entry(dir + "/trace", call, nth);
    for (int tries = 0; tries < 10000; ++tries) {
      if (strace::nth_call(dir + "/trace", call, "(DELAYED)", true) == nth) return true;
      usleep(2000);
    }
    return false;
  }
  int finish() const { return strace::finish(pid); }
};

// The reads of DIRMES.SYS that the holds name, numbered among its pread64
// calls and found by what they do in a traced run of the same files: the
// header's read is one record's length at offset 0, the one its count (an
// fstat) follows; the scan's first read is the first read after it that is
// not of the header alone.
struct DirmesReads {
  int header = 0;
  int scan = 0;
};

DirmesReads dirmes_reads(const Bbs& bbs) {
  const std::string log = bbs.dir / "probe";
  const std::string user_list = bbs.dir.read("LISTS/PA3XYZ");
  strace::run(bbs.dir.path, bbs.clock.tz, {.paths = {"BBS/DIRMES.SYS"}, .calls = "pread64,newfstatat", .log = log},
              LIST_BINARY, kArgs);
  bbs.dir.write("LISTS/PA3XYZ", user_list);  // the probe moved the number line
  const std::string header_read = ", " + std::to_string(kRecordSize) + ", 0)";
  DirmesReads r;
  int reads = 0, last_header = 0;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line) && r.scan == 0;) {
    if (line.find(strace::call("newfstatat") + "(") != std::string::npos) {
      if (r.header == 0) r.header = last_header;
    } else if (line.find("pread64(") != std::string::npos) {
      const bool of_header = line.find(header_read) != std::string::npos;
      ++reads;
      if (r.header == 0 && of_header) last_header = reads;
      if (r.header != 0 && !of_header) r.scan = reads;
    }
  }
  EXPECT_GT(r.header, 0) << "no read of the header before its count";
  EXPECT_GT(r.scan, r.header) << "no read of the records after the header's";
  return r;
}

#define NEEDS_HELD_RUNS()                                                                       \
  do {                                                                                          \
    if (!strace::usable()) GTEST_SKIP() << "needs strace and the plain static program";          \
  } while (0)

std::set<int32_t> numbers_listed(const std::string& out) {
  std::set<int32_t> numbers;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] >= '0' && line[0] <= '9' && line.find('\xB3') != std::string::npos)
      numbers.insert(int32_t(std::stol(line)));
  return numbers;
}

}  // namespace

// One message is appended while a run is held at each step that touches the
// BBS's files: the record and then the header's number, or the header first.
// Either the held run lists every message its number line counts, or it
// leaves the number line as it was; so a plain run after it lists every
// message it did not: a repeat at most, never a loss.
TEST(ChangedUnderTheRun, AMessageAppendedAtEachStepIsNeverLost) {
  NEEDS_HELD_RUNS();
  // Which call of the file is held: its first, or a read of DIRMES.SYS named by what it does.
  enum Which { kFirst, kHeadersRead, kScansFirstRead };
  struct Hold {
    const char* what;
    const char* path;
    const char* call;
    Which which;
    const char* at;
    std::vector<int32_t> rows;  // the held run's, newest first
    const char* number_line;
    std::vector<int32_t> next_rows;
  };
  const std::vector<int32_t> old_rows = {10, 9, 8, 7, 6}, all_rows = {11, 10, 9, 8, 7, 6};
  const Hold holds[] = {
      {"the open of INF.SYS", "BBS/INF.SYS", "openat", kFirst, "enter", old_rows, "000005\r\n", all_rows},
      {"the open of the user list file", "LISTS/PA3XYZ", "openat", kFirst, "enter", old_rows, "000005\r\n", all_rows},
      {"the header's read", "BBS/DIRMES.SYS", "pread64", kHeadersRead, "enter", all_rows, "000011\r\n", {}},
      {"between the header's read and the count", "BBS/DIRMES.SYS", "pread64", kHeadersRead, "exit", all_rows,
       "000010\r\n", {11}},
      {"the scan's first read", "BBS/DIRMES.SYS", "pread64", kScansFirstRead, "enter", old_rows, "000005\r\n",
       all_rows},
  };
  const Clock c = noon_clock();
  const std::vector<Msg> msgs = numbered(c, 1, 10);
  const Msg added = bulletin(11, c.at(-1));
  struct Running {
    const Hold* hold;
    bool header_first;
    std::unique_ptr<Bbs> bbs;
    HeldRun run;
  };
  auto setting = [&c, &msgs] {
    auto bbs = std::make_unique<Bbs>();
    bbs->clock = c;
    bbs->dir.write("LIST.CFG", kLastRun);
    bbs->messages(10, msgs);
    bbs->dir.write("LISTS/PA3XYZ", "000005\r\n");
    return bbs;
  };
  const DirmesReads reads = dirmes_reads(*setting());
  const int nth[] = {1, reads.header, reads.scan};
  SystemLog log;
  std::vector<Running> runs;
  // All held at once, each in a directory of its own, so the holds overlap.
  for (const Hold& h : holds) {
    for (bool header_first : {false, true}) {
      Running r{&h, header_first, setting(), {}};
      r.run = {.call = h.call, .nth = nth[h.which], .at_exit = std::string(h.at) == "exit"};
      r.run.start(*r.bbs, h.path);
      runs.push_back(std::move(r));
    }
  }
  for (Running& r : runs) {
    const std::string what = std::string(r.hold->what) + (r.header_first ? ", header first" : ", record first");
    ASSERT_TRUE(r.run.reached()) << what;
    if (r.header_first) set_header(r.bbs->dir, 11);
    append_record(r.bbs->dir, added);
    if (!r.header_first) set_header(r.bbs->dir, 11);
  }
  std::vector<Msg> all = msgs;
  all.push_back(added);
  auto rows_of = [&all](const std::vector<int32_t>& numbers) {
    std::vector<Msg> rows;
    for (int32_t n : numbers) rows.push_back(all[size_t(n - 1)]);
    return rows;
  };
  for (Running& r : runs) {
    const std::string what = std::string(r.hold->what) + (r.header_first ? ", header first" : ", record first");
    ASSERT_EQ(r.run.finish(), 0) << what;
    const std::string held = r.bbs->dir.read("out");
    EXPECT_EQ(held, listing(c, rows_of(r.hold->rows))) << what;
    EXPECT_EQ(r.bbs->dir.read("LISTS/PA3XYZ"), r.hold->number_line) << what;
    Result next = r.bbs->run();
    EXPECT_EQ(next.out, listing(c, rows_of(r.hold->next_rows))) << what << ": the next run";
    EXPECT_EQ(r.bbs->dir.read("LISTS/PA3XYZ"), "000011\r\n") << what << ": the next run";
    std::set<int32_t> seen = numbers_listed(held);
    for (int32_t n : numbers_listed(next.out)) seen.insert(n);
    EXPECT_EQ(seen, (std::set<int32_t>{6, 7, 8, 9, 10, 11})) << what << ": every message above the number line";
  }
  const std::vector<std::string> logged = log.texts();
  EXPECT_TRUE(logged.empty()) << "a file that grew is the BBS's normal work: " << logged.front();
}

// Held at the header's read with nothing written meanwhile: the bytes and the
// rewrite of a plain run.
TEST(ChangedUnderTheRun, AHeldRunWithoutAChangeIsAPlainRun) {
  NEEDS_HELD_RUNS();
  const Clock c = noon_clock();
  const std::vector<Msg> msgs = numbered(c, 1, 10);
  Bbs plain, held;
  for (Bbs* b : {&plain, &held}) {
    b->clock = c;
    b->dir.write("LIST.CFG", kLastRun);
    b->messages(10, msgs);
    b->dir.write("LISTS/PA3XYZ", "000005\r\n");
  }
  const std::string expected = listing(c, newest_first(numbered(c, 6, 10)));
  EXPECT_EQ(plain.run().out, expected);
  EXPECT_EQ(plain.dir.read("LISTS/PA3XYZ"), "000010\r\n");
  SystemLog log;
  HeldRun run{.call = "pread64", .nth = dirmes_reads(held).header};
  run.start(held, "BBS/DIRMES.SYS");
  ASSERT_TRUE(run.reached());
  ASSERT_EQ(run.finish(), 0);
  EXPECT_EQ(held.dir.read("out"), expected);
  EXPECT_EQ(held.dir.read("LISTS/PA3XYZ"), "000010\r\n");
  EXPECT_TRUE(log.texts().empty());
}

// The BBS cuts DIRMES.SYS in place while the scan waits at its first read,
// during the walk of SINCE: LASTRUN and during the search of today's run
// past newer records of another day: the run lists what its reads still
// found, leaves the number line as it was, and logs it once.
TEST(ChangedUnderTheRun, AFileShortenedDuringTheScan) {
  NEEDS_HELD_RUNS();
  const Clock c = noon_clock();
  struct Case {
    const char* what;
    std::string cfg;
    int32_t tomorrow;  // the first message of another day, 0 when none
    const char* user_list;
    int32_t cut_to;  // the records left, the header among them
    int32_t newest, oldest;  // the rows listed, by the held run and the next
    const char* next_number_line;  // since the last run, never above the newest record left
  };
  const Case cases[] = {
      {"the walk", kLastRun, 0, "000250\r\n", 290, 289, 251, "000289\r\n"},
      {"the search", "LISTDIR: LISTS\r\nSYSTEMDIR: BBS\r\n", 201, "000100\r\n", 250, 200, 1, "000300\r\n"},
  };
  for (const Case& k : cases) {
    Bbs bbs;
    bbs.clock = c;
    bbs.dir.write("LIST.CFG", k.cfg);
    const std::vector<Msg> msgs = numbered(c, 1, 300, k.tomorrow);
    bbs.messages(300, msgs);
    bbs.dir.write("LISTS/PA3XYZ", k.user_list);
    SystemLog log;
    HeldRun run{.call = "pread64", .nth = dirmes_reads(bbs).scan};
    run.start(bbs, "BBS/DIRMES.SYS");
    ASSERT_TRUE(run.reached()) << k.what;
    fs::resize_file(bbs.dir / "BBS/DIRMES.SYS", uintmax_t(kRecordSize) * uintmax_t(k.cut_to));
    ASSERT_EQ(run.finish(), 0) << k.what;
    const std::vector<std::string> logged = log.texts();
    const std::string rows = listing(c, newest_first(std::vector<Msg>(msgs.begin() + (k.oldest - 1), msgs.begin() + k.newest)));
    EXPECT_EQ(bbs.dir.read("out"), rows) << k.what;
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), k.user_list) << k.what;
    ASSERT_EQ(logged.size(), 1u) << k.what;
    EXPECT_EQ(logged[0], "call PA3XYZ: '" + bbs.dir.path +
                             "/BBS/DIRMES.SYS' was shortened during the run: the number line was left as it was");
    // The next run counts what is there, lists it again and moves the number line.
    EXPECT_EQ(bbs.run().out, rows) << k.what;
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), k.next_number_line) << k.what;
    EXPECT_TRUE(log.texts().empty()) << k.what;
  }
}

// Sparse directories of 2^31 + 2 and 2^32 + 5 records, today's three at their
// end: the count, the positions and the scan go past 32 bits, and the scan
// ends at once at the zero records before today's.
TEST(ChangedUnderTheRun, CountsPastThirtyTwoBits) {
  for (int64_t count : {(int64_t(1) << 31) + 2, (int64_t(1) << 32) + 5}) {
    Bbs bbs;
    std::vector<Msg> last = {bulletin(101, bbs.clock.at(-3)), bulletin(102, bbs.clock.at(-2)),
                             bulletin(103, bbs.clock.at(-1))};
    bbs.messages(77, {});
    std::error_code ec;
    fs::resize_file(bbs.dir / "BBS/DIRMES.SYS", uintmax_t(count) * uintmax_t(kRecordSize), ec);
    if (ec)
      GTEST_SKIP() << "the file system here cannot hold a sparse file of " << count * kRecordSize
                   << " bytes: " << ec.message();
    {
      std::fstream f(bbs.dir / "BBS/DIRMES.SYS", std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(std::streamoff((count - 3) * kRecordSize));
      for (const Msg& m : last) f << record(m);
      ASSERT_TRUE(f.good()) << count;
    }
    EXPECT_EQ(bbs.run().out, listing(bbs.clock, {last[2], last[1], last[0]})) << count;
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000077\r\n") << count;
  }
}

// The length taken again after the listing cannot be taken: the run may have
// missed a change, so the number line stays, and the log says why.
TEST(ChangedUnderTheRun, ALengthThatCannotBeTakenAfterTheListingCountsAsAChange) {
  NEEDS_HELD_RUNS();
  const Clock c = noon_clock();
  Bbs bbs;
  bbs.clock = c;
  bbs.dir.write("LIST.CFG", kLastRun);
  const std::vector<Msg> msgs = numbered(c, 1, 10);
  bbs.messages(10, msgs);
  bbs.dir.write("LISTS/PA3XYZ", "000005\r\n");
  // The last fstat of DIRMES.SYS in a run is the one after the listing.
  const strace::Options fstats = {.paths = {"BBS/DIRMES.SYS"}, .calls = "newfstatat", .log = bbs.dir / "trace"};
  strace::run(bbs.dir.path, c.tz, fstats, LIST_BINARY, kArgs);
  const int last = strace::count_calls(bbs.dir / "trace", "newfstatat");
  ASSERT_GT(last, 2);
  bbs.dir.write("LISTS/PA3XYZ", "000005\r\n");
  SystemLog log;
  strace::Options failing = fstats;
  failing.injects = {"newfstatat:error=EIO:when=" + std::to_string(last)};
  Result r = strace::run(bbs.dir.path, c.tz, failing, LIST_BINARY, kArgs);
  EXPECT_EQ(r.out, listing(c, newest_first(numbered(c, 6, 10))));
  EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000005\r\n");
  EXPECT_EQ(log.texts(), std::vector<std::string>{"call PA3XYZ: '" + bbs.dir.path +
                                                  "/BBS/DIRMES.SYS' could not be measured after the listing (fstat: "
                                                  "Input/output error): the number line was left as it was"});
}

// A long walk takes every block from the file itself, never from the page
// cache alone (preadv2), so no partial answer of the page cache can be taken
// for a change of the file.
TEST(ChangedUnderTheRun, ALongWalkReadsEveryBlockFromTheFile) {
  NEEDS_HELD_RUNS();
  const Clock c = noon_clock();
  Bbs bbs;
  bbs.clock = c;
  const std::vector<Msg> msgs = numbered(c, 1, 3000);
  bbs.messages(3000, msgs);
  bbs.dir.write("LISTS/PA3XYZ", "000005\r\n");
  SystemLog log;
  const strace::Options reads = {.paths = {"BBS/DIRMES.SYS"}, .calls = "pread64,preadv2", .log = bbs.dir / "trace"};
  Result r = strace::run(bbs.dir.path, c.tz, reads, LIST_BINARY, kArgs);
  EXPECT_EQ(strace::count_calls(bbs.dir / "trace", "preadv2"), 0) << "the walk asked the page cache";
  EXPECT_GT(strace::count_calls(bbs.dir / "trace", "pread64"), 8) << "the walk went on into large blocks";
  EXPECT_EQ(r.out, listing(c, newest_first(msgs)));
  EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "003000\r\n");
  EXPECT_TRUE(log.texts().empty());
}
