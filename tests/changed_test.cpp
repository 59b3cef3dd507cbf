// Runs under which the host BBS writes DIRMES.SYS: appends at each point of
// the start-up and the scan, a file shortened during the walk and the search,
// and files of more records than 32 bits count. The change comes in on the
// fake host, just before one operation of one file; a run of the real
// program under strace shows that the long walk asks no page cache.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fake_host.h"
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

// The place of an operation in a run: the nth that its match covers.
struct Place {
  fake::Match match;
  int nth = 0;
};

Place place_of(const std::vector<fake::Event>& events, size_t k) {
  Place p{{events[k].path, events[k].op}, 0};
  for (size_t i = 0; i <= k; ++i) p.nth += fake::covers(p.match, events[i]);
  return p;
}

// The operations on DIRMES.SYS that the changes come in at, found by what
// they do in a normal run of the same files: the header's read is one
// record's length at offset 0, the one its count (a size) follows; the
// scan's first read is the first read after the count.
struct DirmesPlaces {
  Place header, count, scan;
};

DirmesPlaces dirmes_places(const Bbs& bbs) {
  const std::string user_list = bbs.dir.read("LISTS/PA3XYZ");
  fake::Host probe;
  fake::run(probe, bbs.dir, bbs.clock);
  bbs.dir.write("LISTS/PA3XYZ", user_list);  // the probe moved the number line
  const std::vector<fake::Event> events = probe.events();
  size_t last_header = events.size(), header = events.size(), count = events.size(), scan = events.size();
  for (size_t k = 0; k < events.size() && scan == events.size(); ++k) {
    const fake::Event& e = events[k];
    if (!e.path.ends_with("BBS/DIRMES.SYS")) continue;
    if (e.op == fake::Op::kRead && count == events.size() && e.offset == 0 && e.length == files::kRecordSize)
      last_header = k;
    if (e.op == fake::Op::kSize && count == events.size() && last_header != events.size()) {
      header = last_header;
      count = k;
    } else if (e.op == fake::Op::kRead && count != events.size()) {
      scan = k;
    }
  }
  EXPECT_LT(header, events.size()) << "no read of the header before its count";
  EXPECT_LT(scan, events.size()) << "no read of the records after the count";
  if (scan == events.size()) return {};
  return {place_of(events, header), place_of(events, count), place_of(events, scan)};
}

// A rule that runs `change` just before the place's operation.
fake::Rule change_at(const Place& p, std::function<void()> change) {
  return {.match = p.match, .before = std::move(change), .nth = p.nth};
}

std::set<int32_t> numbers_listed(const std::string& out) {
  std::set<int32_t> numbers;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] >= '0' && line[0] <= '9' && line.find('\xB3') != std::string::npos)
      numbers.insert(int32_t(std::stol(line)));
  return numbers;
}

}  // namespace

// One message is appended just before each step that touches the BBS's
// files: the record and then the header's number, or the header first.
// Either the run lists every message its number line counts, or it leaves
// the number line as it was; so a plain run after it lists every message it
// did not: a repeat at most, never a loss.
TEST(ChangedUnderTheRun, AMessageAppendedAtEachStepIsNeverLost) {
  // Where the change comes in: before the first open of a file, or at a place in DIRMES.SYS.
  enum Which { kFirstOpen, kHeadersRead, kCount, kScansFirstRead };
  struct Step {
    const char* what;
    const char* file;  // for kFirstOpen
    Which which;
    std::vector<int32_t> rows;  // the run's, newest first
    const char* number_line;
    std::vector<int32_t> next_rows;
  };
  const std::vector<int32_t> old_rows = {10, 9, 8, 7, 6}, all_rows = {11, 10, 9, 8, 7, 6};
  const Step steps[] = {
      {"the open of INF.SYS", "BBS/INF.SYS", kFirstOpen, old_rows, "000005\r\n", all_rows},
      {"the open of the user list file", "LISTS/PA3XYZ", kFirstOpen, old_rows, "000005\r\n", all_rows},
      {"the header's read", "", kHeadersRead, all_rows, "000011\r\n", {}},
      {"between the header's read and the count", "", kCount, all_rows, "000010\r\n", {11}},
      {"the scan's first read", "", kScansFirstRead, old_rows, "000005\r\n", all_rows},
  };
  const Clock c = noon_clock();
  const std::vector<Msg> msgs = numbered(c, 1, 10);
  const Msg added = bulletin(11, c.at(-1));
  std::vector<Msg> all = msgs;
  all.push_back(added);
  auto rows_of = [&all](const std::vector<int32_t>& numbers) {
    std::vector<Msg> rows;
    for (int32_t n : numbers) rows.push_back(all[size_t(n - 1)]);
    return rows;
  };
  SystemLog log;
  for (const Step& s : steps) {
    for (bool header_first : {false, true}) {
      const std::string what = std::string(s.what) + (header_first ? ", header first" : ", record first");
      Bbs bbs;
      bbs.clock = c;
      bbs.dir.write("LIST.CFG", kLastRun);
      bbs.messages(10, msgs);
      bbs.dir.write("LISTS/PA3XYZ", "000005\r\n");
      const DirmesPlaces places = dirmes_places(bbs);
      const Place at = s.which == kFirstOpen     ? Place{{s.file, fake::Op::kOpen}, 1}
                       : s.which == kHeadersRead ? places.header
                       : s.which == kCount       ? places.count
                                                 : places.scan;
      ASSERT_GT(at.nth, 0) << what;
      fake::Host host;
      host.add(change_at(at, [&bbs, &added, header_first] {
        if (header_first) set_header(bbs.dir, 11);
        append_record(bbs.dir, added);
        if (!header_first) set_header(bbs.dir, 11);
      }));
      Result r = fake::run(host, bbs.dir, c);
      ASSERT_EQ(r.status, 0) << what;
      EXPECT_EQ(r.out, listing(c, rows_of(s.rows))) << what;
      EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), s.number_line) << what;
      Result next = bbs.run();
      EXPECT_EQ(next.out, listing(c, rows_of(s.next_rows))) << what << ": the next run";
      EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000011\r\n") << what << ": the next run";
      std::set<int32_t> seen = numbers_listed(r.out);
      for (int32_t n : numbers_listed(next.out)) seen.insert(n);
      EXPECT_EQ(seen, (std::set<int32_t>{6, 7, 8, 9, 10, 11})) << what << ": every message above the number line";
    }
  }
  const std::vector<std::string> logged = log.texts();
  EXPECT_TRUE(logged.empty()) << "a file that grew is the BBS's normal work: " << logged.front();
}

// Held at the header's read with nothing written meanwhile: the bytes and the
// rewrite of a plain run.
TEST(ChangedUnderTheRun, AHeldRunWithoutAChangeIsAPlainRun) {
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
  const Place header = dirmes_places(held).header;
  ASSERT_GT(header.nth, 0);
  SystemLog log;
  fake::Host host;
  host.add({.match = header.match, .hold = true, .nth = header.nth});
  fake::Run run(host, held.dir, c);
  run.start();
  ASSERT_TRUE(host.wait_held());
  host.release();
  Result r = run.finish();
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(held.dir.read("LISTS/PA3XYZ"), "000010\r\n");
  EXPECT_TRUE(log.texts().empty());
}

// The BBS cuts DIRMES.SYS in place just before the scan's first read, during
// the walk of SINCE: LASTRUN and during the search of today's run past newer
// records of another day: the run lists what its reads still found, leaves
// the number line as it was, and logs it once.
TEST(ChangedUnderTheRun, AFileShortenedDuringTheScan) {
  const Clock c = noon_clock();
  struct Case {
    const char* what;
    std::string cfg;
    int32_t tomorrow;  // the first message of another day, 0 when none
    const char* user_list;
    int32_t cut_to;                // the records left, the header among them
    int32_t newest, oldest;        // the rows listed, by the run and the next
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
    const Place scan = dirmes_places(bbs).scan;
    ASSERT_GT(scan.nth, 0) << k.what;
    SystemLog log;
    fake::Host host;
    host.add(change_at(scan, [&bbs, &k] {
      fs::resize_file(bbs.dir / "BBS/DIRMES.SYS", uintmax_t(files::kRecordSize) * uintmax_t(k.cut_to));
    }));
    Result r = fake::run(host, bbs.dir, c);
    ASSERT_EQ(r.status, 0) << k.what;
    const std::vector<std::string> logged = log.texts();
    const std::string rows =
        listing(c, newest_first(std::vector<Msg>(msgs.begin() + (k.oldest - 1), msgs.begin() + k.newest)));
    EXPECT_EQ(r.out, rows) << k.what;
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
    fs::resize_file(bbs.dir / "BBS/DIRMES.SYS", uintmax_t(count) * uintmax_t(files::kRecordSize), ec);
    if (ec)
      GTEST_SKIP() << "the file system here cannot hold a sparse file of " << count * files::kRecordSize
                   << " bytes: " << ec.message();
    {
      std::fstream f(bbs.dir / "BBS/DIRMES.SYS", std::ios::in | std::ios::out | std::ios::binary);
      f.seekp(std::streamoff((count - 3) * files::kRecordSize));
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
  const Clock c = noon_clock();
  Bbs bbs;
  bbs.clock = c;
  bbs.dir.write("LIST.CFG", kLastRun);
  const std::vector<Msg> msgs = numbered(c, 1, 10);
  bbs.messages(10, msgs);
  bbs.dir.write("LISTS/PA3XYZ", "000005\r\n");
  // The last size of DIRMES.SYS in a run is the one after the listing.
  fake::Host probe;
  fake::run(probe, bbs.dir, c);
  const std::vector<fake::Event> events = probe.events();
  size_t last = events.size();
  for (size_t k = 0; k < events.size(); ++k)
    if (events[k].op == fake::Op::kSize && events[k].path.ends_with("BBS/DIRMES.SYS")) last = k;
  ASSERT_LT(last, events.size());
  const Place after_listing = place_of(events, last);
  ASSERT_GT(after_listing.nth, 2);
  bbs.dir.write("LISTS/PA3XYZ", "000005\r\n");
  SystemLog log;
  fake::Host failing;
  failing.add({.match = after_listing.match, .error = EIO, .nth = after_listing.nth});
  Result r = fake::run(failing, bbs.dir, c);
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
  if (!strace::usable()) GTEST_SKIP() << "needs strace and the plain static program";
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
