// Which of today's messages are listed, and the table they are listed in.
#include "listing/listing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>

#include "fixture.h"
#include "helpers.h"

using namespace fixture;

namespace {

Msg msg(const Clock& c, int32_t number, char type, char status, const std::string& exped, const std::string& to,
        const std::string& free = "", const std::string& route = "ALL") {
  Msg m;
  m.number = number;
  m.type = type;
  m.status = status;
  m.exped = exped;
  m.to = to;
  m.free = free;
  m.route = route;
  m.date = c.at(-1);
  m.title = "Case " + std::to_string(number);
  return m;
}

// The LC line of the list head for these groups.
std::string lc_line(std::vector<std::string> groups, bool read_all = false) {
  listing::ListingState state(-1);
  for (const std::string& g : groups) state.groups.add(g);
  state.read_all = read_all != 0;
  std::string h = list_head(state);
  return h.substr(0, h.find("\r\n\xC4"));
}

}  // namespace

TEST(ListHead, AsTheFixtureSpellsIt) {
  listing::ListingState state(-1);
  const std::string h = list_head(state);
  EXPECT_EQ(h, head("*"));
  // The rules are as wide as a row whose values fill their columns.
  Msg full;
  full.number = 999999;
  full.size = 99999;
  full.to = full.route = full.exped = "ABCDEF";
  full.title = std::string(40, 'T');
  const size_t top = h.find("\r\n", 2) + 2;
  EXPECT_EQ(h.find("\r\n", top) - top, row(full, "23-Dec").size() - 2);
}

TEST(ListHead, LcLineWrapRule) {
  struct Case {
    std::vector<std::string> groups;
    int16_t read_all;
    std::string lc;
  } cases[] = {
      {{}, 0, "\r\nLC: *"},
      {{}, 1, "\r\nLC: *"},
      {{"NEWS", "7PLUS"}, 1, "\r\nLC: (ReadALL-Mode)"},
      {{"NEWS"}, 0, "\r\nLC:  NEWS"},
      {{"NEWS", "SPORT", "7PLUS"}, 0, "\r\nLC:  NEWS,SPORT,7PLUS"},
      // Eleven groups of 6: ten fill 74 columns, the eleventh opens a line.
      {std::vector<std::string>(11, "ABCDEF"), 0,
       "\r\nLC:  ABCDEF,ABCDEF,ABCDEF,ABCDEF,ABCDEF,ABCDEF,ABCDEF,ABCDEF,ABCDEF,ABCDEF\r\n     ABCDEF"},
      // Twelve groups of 5 fit a line; the thirteenth wraps.
      {std::vector<std::string>(13, "ABCDE"), 0,
       "\r\nLC:  ABCDE,ABCDE,ABCDE,ABCDE,ABCDE,ABCDE,ABCDE,ABCDE,ABCDE,ABCDE,ABCDE,ABCDE\r\n     ABCDE"},
  };
  for (const Case& c : cases) EXPECT_EQ(lc_line(c.groups, c.read_all), c.lc);
  // The counter stands at 68 before "L": no wrap. With "J66" it stands at 69: "L" wraps.
  EXPECT_EQ(lc_line({"A66666", "B66666", "C66666", "D66666", "E66666", "F66666", "G66666", "H66666", "I66666", "J6",
                     "K", "L"}),
            "\r\nLC:  A66666,B66666,C66666,D66666,E66666,F66666,G66666,H66666,I66666,J6,K,L");
  EXPECT_EQ(lc_line({"A66666", "B66666", "C66666", "D66666", "E66666", "F66666", "G66666", "H66666", "I66666", "J66",
                     "K", "L"}),
            "\r\nLC:  A66666,B66666,C66666,D66666,E66666,F66666,G66666,H66666,I66666,J66,K\r\n     L");
}

TEST(Selection, TheCasesInOrder) {
  Bbs bbs;
  const Clock& c = bbs.clock;
  struct Case {
    Msg m;
    bool listed;
  } cases[] = {
      {msg(c, 1, 'P', 'N', "PA3XYZ", "PA0ZZZ"), true},     // personal, from the user
      {msg(c, 2, 'P', 'N', "PA0ZZZ", "pa3xyz"), true},     // personal, to the user, any case
      {msg(c, 3, 'P', 'K', "PA0ZZZ", "PA3XYZ"), false},    // killed
      {msg(c, 4, 'P', 'N', "PA0ZZZ", "PA0YYY"), false},    // someone else's
      {msg(c, 5, 'P', 'N', "PA3XY", "PA3XYZ1"), false},    // prefixes do not match
      {msg(c, 6, 'B', 'N', "PA3XYZ", "ALL", "7P"), true},  // bulletin from the user, D mark
      {msg(c, 7, 'B', 'K', "PA0ZZZ", "PA3XYZ"), false},    // killed bulletin to the user
      {msg(c, 8, 'B', 'K', "PA0ZZZ", "ALL"), false},       // killed bulletin
      {msg(c, 9, 'B', 'N', "PA0ZZZ", "ALL"), true},        // no groups: every bulletin
      {msg(c, 10, 'B', 'Y', "PA0ZZZ", "ALL", "D"), true},  // ... with a D mark too
      {msg(c, 11, 'b', 'N', "PA3XYZ", "PA3XYZ"), false},   // lower-case type
      {msg(c, 12, 'p', 'N', "PA3XYZ", "PA3XYZ"), false},
      {msg(c, 13, 'T', 'N', "PA3XYZ", "PA3XYZ"), false},  // other types
  };
  std::vector<Msg> msgs;
  for (const Case& k : cases) msgs.push_back(k.m);
  bbs.messages(0, msgs);
  std::string rows, all_rows;
  for (size_t i = msgs.size(); i-- > 0;) {
    if (cases[i].listed) rows += row(msgs[i], c.key);
    all_rows += row(msgs[i], c.key);
  }
  int listed = 0;
  for (const Case& k : cases) listed += k.listed;
  EXPECT_EQ(bbs.run().out, dos_text(head("*") + rows + closing(listed, 0)));
  EXPECT_EQ(bbs.run("PA3XYZ-1", "256").out, dos_text(head("*") + all_rows + closing(int(msgs.size()), 0)));
}

TEST(Selection, ReadAllListsAnyRecordByteForByte) {
  Bbs bbs;
  Msg m = msg(bbs.clock, 5, 'p', '\0', "", "", "");
  m.route = "";
  m.title = "";
  bbs.messages(0, {m});
  // The NUL status goes out as a blank: a terminal shows nothing there either.
  Msg shown = m;
  shown.status = ' ';
  EXPECT_EQ(bbs.run("PA3XYZ-1", "256").out, dos_text(head("*") + row(shown, bbs.clock.key) + closing(1, 0)));
}

TEST(Selection, NoListedRecordWritesNoHead) {
  Bbs bbs;
  bbs.messages(0, {msg(bbs.clock, 1, 'P', 'N', "A", "B"), msg(bbs.clock, 2, 'B', 'K', "A", "B")});
  EXPECT_EQ(bbs.run().out, dos_text(closing(0, 0, "Jan de Vries")));
}

TEST(Row, ColumnsWidenForLongValuesAndTheTitleIsCut) {
  Bbs bbs;
  // A number and a size one digit wider than their columns: 1234567 and 123456 as the table stands.
  const auto wider = [](Col col) { return std::string("1234567890").substr(0, kWidths[col] + 1); };
  Msg big = msg(bbs.clock, std::stoi(wider(kRecCol)), 'B', 'N', "PA0ZZZ", "ALL", "7PLUS");
  big.size = std::stoi(wider(kBytesCol));
  big.title = std::string(33, 't') + "CUT";
  Msg negative = msg(bbs.clock, -1, 'B', 'N', "PA0ZZZ", "ALL");
  negative.size = -2;
  Msg full = msg(bbs.clock, 3, 'B', 'N', "PA0ABCD", "PA0EFGH");  // 7 bytes, no NUL
  full.route = std::string(41, 'R');
  full.free = std::string(16, 'F');
  full.title = std::string(61, 'T');
  bbs.messages(0, {full, negative, big});
  const std::string& k = bbs.clock.key;
  const std::string expected = head("*") + row(big, k) + row(negative, k) + row(full, k) + closing(3, 0);
  EXPECT_EQ(bbs.run("PA3XYZ-1", "256").out, dos_text(expected));
  // The fixture's rows widen and cut as the table does.
  const std::string widened = wider(kRecCol) + "\xB3" + cell("BN D", kTsldCol) + wider(kBytesCol) + "\xB3";
  EXPECT_EQ(row(big, k).substr(0, widened.size()), widened);
  EXPECT_EQ(row(full, k).size(), 2 + kWidths[kRecCol] + kWidths[kTsldCol] + kWidths[kBytesCol] + 7 + 41 + 7 +
                                     kWidths[kDatumCol] + kWidths[kTitleCol] + 7);
}

TEST(Row, RouteCutAtAFullStopInTheFirstEightBytes) {
  Bbs bbs;
  const Clock& c = bbs.clock;
  Msg at0 = msg(c, 1, 'B', 'N', "X", "ALL", "", ".NLD.EU");
  Msg at7 = msg(c, 2, 'B', 'N', "X", "ALL", "", "ABCDEFG.EU");
  Msg at8 = msg(c, 3, 'B', 'N', "X", "ALL", "", "ABCDEFGH.EU");
  Msg at3 = msg(c, 4, 'B', 'N', "X", "ALL", "", "NLD.EU.X");
  bbs.messages(0, {at0, at7, at8, at3});
  // The rows as they show the routes: NLD, ABCDEFGH.EU, ABCDEFG and none.
  const auto shown = [&c](Msg m, const std::string& route) {
    m.route = route;
    return row(m, c.key);
  };
  const std::string expected = head("*") + shown(at3, "NLD") + shown(at8, "ABCDEFGH.EU") + shown(at7, "ABCDEFG") +
                               shown(at0, "") + closing(4, 0);
  EXPECT_EQ(bbs.run().out, dos_text(expected));
}

// Texts from the BBS's files are written so that none of their bytes acts on
// the terminal: TAB as a blank, other control bytes and DEL as '?', code
// page 437 letters as they are; every length stays.
TEST(Row, ControlBytesFromTheFilesNeverReachTheTerminal) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {"\x1B[2J", "?[2J"},        {"a\nb", "a?b"},    {"a\rb", "a?b"},
      {"\aBEL", "?BEL"},          {"a\tb", "a b"},    {"DEL\x7F", "DEL?"},
      {"\x82t\xFF", "\x82t\xFF"}, {"\x01\x1F", "??"},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    Msg m = msg(bbs.clock, 7, 'B', 'N', c.text, c.text);
    m.route = c.text;
    m.title = "T:" + c.text;
    bbs.messages(0, {m});
    Msg shown = m;
    shown.exped = shown.to = shown.route = c.shown;
    shown.title = "T:" + c.shown;
    EXPECT_EQ(bbs.run("PA3XYZ-1", "256").out, dos_text(head("*") + row(shown, bbs.clock.key) + closing(1, 0)))
        << c.shown;

    bbs.messages(0, {});
    bbs.dir.write("BBS/INF.SYS", inf({c.text}));
    EXPECT_EQ(bbs.run().out, dos_text(closing(0, 0, c.shown))) << c.shown;
  }
  // A group word holds no blank, TAB or line end, but any other byte.
  Bbs bbs;
  bbs.messages(0, {msg(bbs.clock, 1, 'B', 'N', "PA3XYZ", "ALL")});
  bbs.dir.write("LISTS/PA3XYZ", "0\r\n\x1B[2J\r\n\aX\x7F\r\n\x82\xFF\r\n");
  std::string out = bbs.run().out;
  EXPECT_EQ(out.substr(0, out.find("\r\r\n\xC4")), "\r\r\nLC:  ?[2J,?X?,\x82\xFF");
  // A NUL mark shows as a blank, as it always looked.
  Msg nul = msg(bbs.clock, 2, '\0', '\0', "A", "B");
  bbs.messages(0, {nul});
  Msg blanks = nul;
  blanks.type = blanks.status = ' ';
  EXPECT_NE(bbs.run("PA3XYZ-1", "256").out.find(dos_text(row(blanks, bbs.clock.key))), std::string::npos);
}

TEST(Row, RowsWithControlBytesKeepTheirLength) {
  Bbs bbs;
  std::vector<Msg> msgs;
  const std::string texts[] = {"ABCDEF", "\x1B[2J\a\t", "\n\r\x7F\x01\x02\x03", "\x82\x90\xFF\x01Z\x1F"};
  for (int i = 0; i < 4; ++i) {
    Msg m = msg(bbs.clock, 10 + i, 'B', 'N', texts[i], texts[i]);
    m.route = texts[i];
    m.title = texts[i] + texts[i] + texts[i];
    msgs.push_back(m);
  }
  bbs.messages(0, msgs);
  std::string out = bbs.run("PA3XYZ-1", "256").out;
  size_t start = out.find("\r\r\n", out.find("\xC5")) + 3;
  for (int i = 0; i < 4; ++i) {
    size_t end = out.find("\r\r\n", start);
    ASSERT_NE(end, std::string::npos);
    std::string line = out.substr(start, end - start);
    EXPECT_EQ(line.size(), row(msgs[3 - i], bbs.clock.key).size() - 2) << i;
    for (char ch : line) EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F) << i;
    start = end + 3;
  }
}

// The eight-bytes-at-a-time check sees a control byte in every place, and
// nothing else: every byte from 1 to 255 alone at the end of a route and of
// a title of every length from 1 to 33, where the words the check reads
// begin and end; 0x20 to 0x7E and 0x80 up pass as they are.
TEST(Row, AControlByteAtTheEndOfAnyLengthIsShown) {
  const std::string key = "23-Dec";
  std::vector<unsigned char> bytes;
  for (int b = 1; b < 0x100; ++b) bytes.push_back(static_cast<unsigned char>(b));
  for (size_t length = 1; length <= 33; ++length) {
    for (unsigned char b : bytes) {
      Msg m;
      m.route = std::string(length - 1, 'R') + char(b);
      m.title = std::string(length - 1, 'T') + char(b);
      const std::string rec = record(m);
      char row[listing::kRowRoom];
      const size_t size = listing::write_row(row, reinterpret_cast<const unsigned char*>(rec.data()), key);
      const std::string text(row, size - 3);  // without the line end
      const char shown = b == '\t' ? ' ' : (b < 0x20 || b == 0x7F ? '?' : char(b));
      const std::string what = "length " + std::to_string(length) + ", byte " + std::to_string(b);
      // A full stop in the route's first 8 bytes ends the route there.
      std::string route = std::string(length - 1, 'R') + shown;
      if (b == '.' && length <= 8) {
        route.resize(length - 1);
        route = "\xB3" + cell(route, kBbsCol);
      }
      EXPECT_NE(text.find(route), std::string::npos) << what;
      EXPECT_NE(text.find(std::string(length - 1, 'T') + shown), std::string::npos) << what;
      for (char ch : text) ASSERT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F) << what;
    }
  }
}

// Rows are written into a fixed frame when every value fits its column, and
// column by column when one does not: on random records both give what the
// fixture's own formatting gives, byte for byte.
TEST(Row, RandomRowsAgreeWithThePlainFormatting) {
  std::mt19937 rng(20261223);
  auto text = [&rng](size_t max, bool controls) {
    static const char plain[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcxyz0123456789-_/. \x82\x90\xFF";
    std::string t(rng() % (max + 1), ' ');
    for (char& c : t) c = plain[rng() % (sizeof plain - 1)];
    if (controls && !t.empty() && rng() % 4 == 0) t[rng() % t.size()] = "\x01\x07\t\x1B\x1F\x7F"[rng() % 6];
    return t;
  };
  auto shown_text = [](std::string t) {
    for (char& c : t)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = c == '\t' ? ' ' : '?';
    return t;
  };
  const uint32_t numbers[] = {0, 7, 99999, 100000, 999999, 1000000, 4294967295u};
  for (int i = 0; i < 20000; ++i) {
    Msg m;
    m.type = "BPTK"[rng() % 4];
    m.status = "NKY$"[rng() % 4];
    m.number = int32_t(rng() % 3 ? rng() % 2000000 : numbers[rng() % 7]);
    m.size = int32_t(rng() % 3 ? rng() % 200000 : numbers[rng() % 7]);
    m.to = text(7, true);
    m.exped = text(7, true);
    m.route = text(41, true);
    m.title = text(61, true);
    m.free = rng() % 3 ? "" : "7P";
    const std::string rec = record(m);
    char row[listing::kRowRoom];
    const size_t size = listing::write_row(row, reinterpret_cast<const unsigned char*>(rec.data()), "23-Dec");
    Msg shown = m;
    shown.to = shown_text(m.to);
    shown.exped = shown_text(m.exped);
    shown.route = shown_text(m.route);
    shown.title = shown_text(m.title);
    ASSERT_EQ(std::string(row, size), dos_text(fixture::row(shown, "23-Dec")))
        << "number " << m.number << ", size " << m.size << ", to " << m.to << ", route " << m.route << ", exped "
        << m.exped << ", title " << m.title;
  }
}

namespace {

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i]) < 0x80 ? a[i] : 0) !=
            std::toupper(static_cast<unsigned char>(b[i]) < 0x80 ? b[i] : 0) ||
        ((static_cast<unsigned char>(a[i]) >= 0x80 || static_cast<unsigned char>(b[i]) >= 0x80) && a[i] != b[i]))
      return false;
  return true;
}

// The selection table as it reads, on texts as the fixture writes them.
bool listed_by_the_table(const std::string& call, const Msg& m, const std::vector<std::string>& groups,
                         int16_t read_all) {
  auto field = [](const std::string& text, size_t width) { return text.substr(0, std::min(text.size(), width)); };
  std::string exped = field(m.exped, 7), to = field(m.to, 7), route = field(m.route, 41);
  size_t stop = route.find('.');
  if (stop != std::string::npos && stop < 8) route.resize(stop);
  bool mine = same_ignoring_case(call, exped) || same_ignoring_case(call, to);
  bool d_mark = !m.free.empty();
  bool has_7plus = std::find(groups.begin(), groups.end(), "7PLUS") != groups.end();
  if (read_all == 1) return true;
  if (m.type == 'P') return mine && m.status != 'K';
  if (m.type != 'B') return false;
  if (mine) return m.status != 'K';
  if (m.status == 'K') return false;
  if (groups.empty()) return true;
  if (groups.size() == 1 && has_7plus) return d_mark;
  for (const std::string& g : groups)
    if (same_ignoring_case(g, route) && (!d_mark || has_7plus)) return true;
  return false;
}

}  // namespace

// The selection reads a record's bytes a word at a time and looks routes up
// in a set; on random records it gives the table's answer every time.
TEST(Selection, TheFastSelectionAgreesWithTheTable) {
  std::mt19937 rng(20261223);
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  const std::vector<std::string> calls = {"PA3XYZ",
                                          "K1A",
                                          "PE1ABCD",
                                          "PA3XY",
                                          "A",
                                          "PD2JAN-3",
                                          "\x81"
                                          "BC"};
  const std::vector<std::string> fields = {"PA3XYZ",
                                           "pa3xyz",
                                           "Pa3xYz",
                                           "PA3XY",
                                           "PA3XYZ1",
                                           "PA3XYZA",
                                           "K1A",
                                           "k1a",
                                           "K1AB",
                                           "PE1ABCD",
                                           "pe1abcd",
                                           "ALL",
                                           "",
                                           "A",
                                           "a",
                                           "\x81"
                                           "BC",
                                           "\x81"
                                           "bc",
                                           "\xA1"
                                           "BC",
                                           "PD2JAN-"};
  const std::vector<std::string> routes = {
      "NEWS",  "news",   "NEWS.EU",  "N.EWS",   "NEWSLONGER", "WX",        "wx.",      "7PLUS",    "7plus",   ".X", "",
      "SPORT", "ABCDEF", "abcdef.g", "ABCDEFG", "ABCDEFG.H",  "ABCDEFGH.", "SP\x82RT", "sp\x82rt", "SP\x90RT"};
  const std::vector<std::string> group_words = {"NEWS", "SPORT", "7PLUS", "WX", "SP\x82RT", "ABCDEF", "A"};
  const char types[] = {'P', 'B', 'p', 'b', 'T', '\0'}, statuses[] = {'N', 'K', 'k', 'Y', '\0'};
  Clock c = noon_clock();
  for (int i = 0; i < 20000; ++i) {
    Msg m = msg(c, i, types[rng() % 6], statuses[rng() % 5], pick(fields), pick(fields), rng() % 3 ? "" : "7P",
                pick(routes));
    std::vector<std::string> groups;
    for (size_t n = rng() % 4; n > 0; --n) groups.push_back(pick(group_words));
    listing::ListingState state(-1);
    state.call = pick(calls);
    for (const std::string& g : groups) state.groups.add(g);
    state.read_all = rng() % 10 == 0;
    std::string bytes = record(m);
    bool fast = listing::is_listed(state, reinterpret_cast<const unsigned char*>(bytes.data()));
    ASSERT_EQ(fast, listed_by_the_table(state.call, m, groups, state.read_all))
        << "call " << state.call << ", type " << int(m.type) << ", status " << int(m.status) << ", from " << m.exped
        << ", to " << m.to << ", route " << m.route << ", free " << m.free << ", groups " << groups.size();
  }
}
