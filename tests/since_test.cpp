// SINCE: LASTRUN end to end: which records a run lists since the user's last
// run, its window of MAXDAYS days, the keys' errors, and where the call's
// check stands among LIST.CFG's.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// The listing of these records, newest first, each row with its own date key.
std::string listing(const Clock& c, const std::vector<Msg>& rows, const std::string& name = "Jan de Vries") {
  std::string out = rows.empty() ? "" : head("*");
  for (const Msg& m : rows) out += row(m, c.key_of(m.date));
  return dos_text(out + closing(int(rows.size()), 0, name));
}

}  // namespace

TEST(SinceLastRun, ListsWhatIsNewSinceTheNumberLine) {
  const Clock c = noon_clock();
  // Hours from today's noon: -12 is today's midnight, -36 yesterday's.
  const std::vector<Msg> days = {bulletin(1, c.at(-60)), bulletin(2, c.at(-40)), bulletin(3, c.at(-30)),
                                 bulletin(4, c.at(-13)), bulletin(5, c.at(-2)),  bulletin(6, c.at(-1))};
  const std::vector<Msg> midnight = {bulletin(11, c.at(-36) - 1), bulletin(12, c.at(-36)), bulletin(13, c.at(-12) - 1),
                                     bulletin(14, c.at(-12))};
  Msg future = bulletin(7, c.at(30));
  Msg mail = bulletin(8, c.at(-3));
  mail.type = 'P';
  mail.to = "PA0ZZZ";  // someone else's: listed in ReadALL mode only
  struct Case {
    const char* what;
    std::vector<Msg> msgs;  // oldest first
    std::optional<std::string> user_list;
    std::string cfg;  // added to LIST.CFG
    std::vector<Msg> rows;
    std::string flags = "0";
  };
  const std::vector<Case> cases = {
      {"n inside today's run", days, "000005\r\n", "", {days[5]}},
      {"n in yesterday's records", days, "3\r\n", "", {days[5], days[4], days[3]}},
      {"n the last number", days, "6\r\n", "", {}},
      {"n = 0: today's run", days, "0\r\n", "", {days[5], days[4]}},
      {"no user list file: today's run", days, std::nullopt, "", {days[5], days[4]}},
      {"n above the last number: today's run", days, "9\r\n", "", {days[5], days[4]}},
      {"a negative n: today's run", days, "-4\r\n", "", {days[5], days[4]}},
      {"MAXDAYS 1 ends at today's midnight", midnight, "10\r\n", "MAXDAYS: 1\r\n", {midnight[3]}},
      {"MAXDAYS 2 ends at yesterday's midnight",
       midnight,
       "10\r\n",
       "MAXDAYS: 2\r\n",
       {midnight[3], midnight[2], midnight[1]}},
      {"the window of 7 days", days, "1\r\n", "", {days[5], days[4], days[3], days[2], days[1]}},
      {"the last MAXDAYS: line counts",
       days,
       "1\r\n",
       "MAXDAYS: 1\r\nMAXDAYS: 3\r\n",
       {days[5], days[4], days[3], days[2], days[1]}},
      {"the last MAXDAYS: line counts, the other way",
       days,
       "1\r\n",
       "MAXDAYS: 3\r\nMAXDAYS: 1\r\n",
       {days[5], days[4]}},
      {"a record dated in the future", {days[4], future}, "4\r\n", "", {future, days[4]}},
      {"numbers that do not increase stop the scan",
       {bulletin(1, c.at(-3)), bulletin(8, c.at(-3)), bulletin(3, c.at(-2)), bulletin(9, c.at(-1))},
       "4\r\n",
       "",
       {bulletin(9, c.at(-1))}},
      {"ReadALL", {days[4], mail}, "4\r\n", "", {mail, days[4]}, "256"},
  };
  for (const Case& k : cases) {
    Bbs bbs;
    bbs.clock = c;
    bbs.dir.write("LIST.CFG", "LISTDIR: LISTS\r\nSYSTEMDIR: BBS\r\nSINCE: LASTRUN\r\n" + k.cfg);
    int32_t last = 0;
    for (const Msg& m : k.msgs) last = std::max(last, m.number);
    bbs.messages(last, k.msgs);
    if (k.user_list) bbs.dir.write("LISTS/PA3XYZ", *k.user_list);
    std::vector<Msg> newest_first = k.rows;
    Result r = bbs.run("PA3XYZ-1", k.flags);
    EXPECT_EQ(r.out, listing(c, newest_first)) << k.what;
    // The number line is what makes it work: it is rewritten as on any run.
    char number[16];
    std::snprintf(number, sizeof number, "%06d\r\n", last);
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), k.user_list && *k.user_list == "6\r\n" ? "6\r\n" : number) << k.what;
  }
}

// The number line never runs ahead of the records: since the last run it
// moves to the lower of the header's number and the newest record's, and
// only when the header is whole, a record follows it and that number is above
// 0; else it stays. A DIRMES.SYS emptied for a repack, or a header that counts
// a record not yet written, would otherwise mark unseen messages as seen. The
// messages are of two days ago, so a fall back to today's run lists none of
// them. SINCE: TODAY writes the header's number, whatever the records hold.
TEST(SinceLastRun, TheNumberLineNeverRunsAheadOfTheRecords) {
  const Clock c = noon_clock();
  auto of_old = [&c](int32_t first, int32_t last) {
    std::vector<Msg> msgs;
    for (int32_t n = first; n <= last; ++n) msgs.push_back(bulletin(n, c.at(-50)));
    return msgs;
  };
  auto plus = [](std::vector<Msg> msgs, const Msg& m) {
    msgs.push_back(m);
    return msgs;
  };
  const std::vector<Msg> ten = of_old(1, 10);
  const Msg eleven = bulletin(11, c.at(-50));
  auto numbered = [](std::vector<Msg> msgs, size_t at, int32_t number) {
    msgs[at].number = number;
    return msgs;
  };
  struct Next {
    std::string dirmes;
    std::vector<int32_t> rows;  // newest first
    const char* number_line;
  };
  struct Case {
    const char* what;
    std::string dirmes;
    const char* since;
    std::vector<int32_t> rows;  // newest first, numbers of `records`
    const char* number_line;
    std::vector<Msg> records;  // the messages the rows are of
    std::optional<Next> next = std::nullopt;
  };
  const std::string put_back = dirmes(10, ten);
  const std::vector<Case> cases = {
      {"an empty DIRMES.SYS", "", "LASTRUN", {}, "000005\r\n", ten, Next{put_back, {10, 9, 8, 7, 6}, "000010\r\n"}},
      {"one shorter than its header", put_back.substr(0, 100), "LASTRUN", {}, "000005\r\n", ten},
      {"a header alone", dirmes(10, {}), "LASTRUN", {}, "000005\r\n", ten},
      {"a header ahead of the newest record",
       dirmes(11, ten),
       "LASTRUN",
       {10, 9, 8, 7, 6},
       "000010\r\n",
       plus(ten, eleven),
       Next{dirmes(11, plus(ten, eleven)), {11}, "000011\r\n"}},
      {"a header behind it", dirmes(8, ten), "LASTRUN", {10, 9, 8, 7, 6}, "000008\r\n", ten},
      {"a newest record numbered 0", dirmes(10, numbered(ten, 9, 0)), "LASTRUN", {}, "000005\r\n", ten},
      {"the newest below the number line", dirmes(10, numbered(ten, 9, 3)), "LASTRUN", {}, "000003\r\n", ten},
      {"TODAY: a header ahead", dirmes(11, of_old(1, 10)), "TODAY", {}, "000011\r\n", ten},
      {"TODAY: an empty DIRMES.SYS", "", "TODAY", {}, "000000\r\n", ten},
  };
  auto rows_of = [](const std::vector<Msg>& records, const std::vector<int32_t>& numbers) {
    std::vector<Msg> rows;
    for (int32_t n : numbers) rows.push_back(records[size_t(n - 1)]);
    return rows;
  };
  for (const Case& k : cases) {
    Bbs bbs;
    bbs.clock = c;
    bbs.dir.write("LIST.CFG", "LISTDIR: LISTS\r\nSYSTEMDIR: BBS\r\nSINCE: " + std::string(k.since) + "\r\n");
    bbs.dir.write("BBS/DIRMES.SYS", k.dirmes);
    bbs.dir.write("LISTS/PA3XYZ", "000005\r\n");
    SystemLog log;
    EXPECT_EQ(bbs.run().out, listing(c, rows_of(k.records, k.rows))) << k.what;
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), k.number_line) << k.what;
    EXPECT_EQ(log.texts(), std::vector<std::string>{}) << k.what;
    if (!k.next) continue;
    bbs.dir.write("BBS/DIRMES.SYS", k.next->dirmes);
    EXPECT_EQ(bbs.run().out, listing(c, rows_of(k.records, k.next->rows))) << k.what << ": the next run";
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), k.next->number_line) << k.what << ": the next run";
  }
}

TEST(SinceLastRun, TodayIsAsWithoutTheKey) {
  const Clock c = noon_clock();
  const std::vector<Msg> msgs = {bulletin(1, c.at(-30)), bulletin(2, c.at(-2)), bulletin(3, c.at(-1))};
  for (std::string cfg : {"", "SINCE: TODAY\r\n", "since: today\r\nmaxdays: 300\r\n"}) {
    Bbs bbs;
    bbs.clock = c;
    bbs.dir.write("LIST.CFG", "LISTDIR: LISTS\r\nSYSTEMDIR: BBS\r\n" + cfg);
    bbs.messages(3, msgs);
    bbs.dir.write("LISTS/PA3XYZ", "1\r\n");
    EXPECT_EQ(bbs.run().out, listing(c, {msgs[2], msgs[1]})) << cfg;
  }
}

// The keys' errors in the order they are checked: CHARSET: first, so that
// every later error reaches the terminal in its character set, then
// HEADINGS:, so that they come in its language.
TEST(SinceLastRun, KeyErrorsEndTheRunBeforeAnythingIsCreated) {
  const std::string since_text = "SINCE: in 'LIST.CFG' must be TODAY or LASTRUN.";
  const std::string max_days_text = "MAXDAYS: in 'LIST.CFG' must be a number from 1 to 366.";
  const std::string since = error(since_text);
  const std::string max_days = error(max_days_text);
  const std::string charset = error("CHARSET: in 'LIST.CFG' must be CP437, UTF-8 or ASCII.");
  const std::string headings_text = "HEADINGS: in 'LIST.CFG' must be NL or EN.";
  const std::string headings = error(headings_text);
  // An error as a terminal of that character set gets it: the black square converted.
  auto in_utf8 = [](const std::string& text) {
    return dos_text(
        "\r\n \xE2\x96\xA0"
        "Error: " +
        text + "\r\n");
  };
  auto in_ascii = [](const std::string& text) { return dos_text("\r\n *Error: " + text + "\r\n"); };
  struct Case {
    std::string cfg;
    std::string out;  // empty: a listing
  };
  const std::vector<Case> cases = {
      {"SINCE: SOMETIMES\r\n", since},
      {"SINCE: LASTRUN\r\nSINCE: NEVER\r\n", since},  // the last line counts
      {"SINCE: NEVER\r\nSINCE: lastrun\r\n", ""},
      {"MAXDAYS: 0\r\n", max_days},
      {"MAXDAYS: 367\r\n", max_days},
      {"MAXDAYS: 7x\r\n", max_days},
      {"MAXDAYS: +7\r\n", max_days},
      {"MAXDAYS: 99999999999999999999\r\n", max_days},
      {"SINCE: TODAY\r\nMAXDAYS: -1\r\n", max_days},  // checked whatever SINCE: says
      {"MAXDAYS: 0366\r\n", ""},
      {"maxdays: 1\r\n", ""},
      {"SINCE: NEVER\r\nMAXDAYS: 0\r\n", since},  // SINCE: comes first
      {"CHARSET: UTF-8\r\nSINCE: NEVER\r\n", in_utf8(since_text)},
      {"SINCE: NEVER\r\nCHARSET: UTF-8\r\n", in_utf8(since_text)},  // taken wherever its line stands
      {"CHARSET: ASCII\r\nSINCE: NEVER\r\n", in_ascii(since_text)},
      {"CHARSET: UTF-8\r\nMAXDAYS: 0\r\n", in_utf8(max_days_text)},
      {"CHARSET: latin1\r\nSINCE: NEVER\r\n", charset},  // CHARSET: comes before them all
      {"SINCE: NEVER\r\nMAXDAYS: 0\r\nCHARSET: latin1\r\n", charset},
      {"HEADINGS: XX\r\n", headings},
      {"HEADINGS: EN\r\nHEADINGS: ENGLISH\r\n", headings},  // the last line counts
      {"HEADINGS: ENGLISH\r\nHEADINGS: nl\r\n", ""},
      {"SINCE: NEVER\r\nHEADINGS: NLX\r\n", headings},  // HEADINGS: comes before the others
      {"MAXDAYS: 0\r\nHEADINGS: N\r\n", headings},
      {"CHARSET: UTF-8\r\nHEADINGS: FR\r\n", in_utf8(headings_text)},
      {"HEADINGS: FR\r\nCHARSET: latin1\r\n", charset},  // after CHARSET:
  };
  for (const Case& k : cases) {
    Bbs bbs;
    bbs.dir.write("LIST.CFG", "LISTDIR: LISTS\r\nSYSTEMDIR: BBS\r\n" + k.cfg);
    bbs.messages(0, {});
    Result r = bbs.run();
    if (k.out.empty()) {
      EXPECT_EQ(r.out, dos_text(closing(0, 0, "Jan de Vries"))) << k.cfg;
    } else {
      EXPECT_EQ(r.out, k.out) << k.cfg;
      EXPECT_FALSE(bbs.dir.exists("LISTS")) << k.cfg;
    }
  }
}

TEST(SinceLastRun, TheCallIsCheckedAfterListCfgAndItsKeys) {
  const std::string refused =
      "The call (the text before the last '-') must be 1 to 9 letters, digits or '-', starting with a letter or a "
      "digit.";
  {
    Bbs bbs;
    fs::remove(bbs.dir / "LIST.CFG");
    EXPECT_EQ(bbs.run("../X-1").out, error("File 'LIST.CFG' not found."));
  }
  {
    Bbs bbs;
    bbs.dir.write("LIST.CFG", "LISTDIR: " + std::string(80, 'L') + "\r\nSYSTEMDIR: BBS\r\n");
    EXPECT_EQ(bbs.run("../X-1").out, error("LISTDIR: in 'LIST.CFG' is longer than 79 characters."));
  }
  {
    Bbs bbs;
    bbs.dir.write("LIST.CFG", "LISTDIR: LISTS\r\nSYSTEMDIR: BBS\r\nCHARSET: UTF-8\r\n");
    auto before = bbs.dir.tree();
    EXPECT_EQ(bbs.run("../X-1").out, dos_text("\r\n \xE2\x96\xA0"
                                              "Error: " +
                                              refused + "\r\n"));
    EXPECT_EQ(bbs.dir.tree(), before);
  }
}
