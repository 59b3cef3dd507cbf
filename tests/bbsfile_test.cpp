// bbsfile: the host BBS's files made from text tables, shown again, and read by list.
#include <gtest/gtest.h>

#include <filesystem>

#include "bbsfile/bbs_tables.h"
#include "fixture.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

Result bbsfile(const TempDir& d, const std::vector<std::string>& args, const std::string& tz = "UTC0") {
  return run_program(BBSFILE_BINARY, d.path, args, tz);
}

}  // namespace

TEST(BbsFile, MakeThenDumpRoundTripsEveryField) {
  TempDir d;
  const std::string tsv =
      "index\ttype\tstatus\tnumber\tsize\tdate\tbbs\troute\texped\tto\tbid\ttitle\tfree\tdatecr\tdatech\tmustfwd\t"
      "readyfwd\n"
      "0\t\t\t345\t0\t0\t\t\t\t\t\t\t\t0\t0\t\t\n"
      "1\tB\tN\t344\t-5\t2026-12-23 09:30:00+0000\tPI8BBS\t" + std::string(40, 'R') +
      "\tPA0AAA\tALL\t12345_PI8BBS\tCaf\u00e9 \u2550 \\x07\\\\ tab\\x09\t7PLUS-FILE\t2026-12-23 09:31:00+0000\t"
      "1999-01-02 03:04:05+0000\tPI1ABC\tPI2DEF\n"
      "2\tP\tK\t-1\t2147483647\t1970-01-01 00:00:01+0000\t\tX\tPA3XYZ\tPD2JAN\t\t" + std::string(60, 't') +
      "\t\t0\t0\t\t\n";
  d.write("m.tsv", tsv);
  Result made = bbsfile(d, {"make", ".", "--messages", "m.tsv"});
  ASSERT_EQ(made.status, 0) << made.err;
  Result dumped = bbsfile(d, {"dump", "DIRMES.SYS", "--tsv"});
  EXPECT_EQ(dumped.status, 0);
  EXPECT_EQ(dumped.out, tsv);
  // And the dump, made again, gives the same bytes.
  std::string bytes = d.read("DIRMES.SYS");
  d.write("again.tsv", dumped.out);
  fs::create_directory(d / "again");
  ASSERT_EQ(bbsfile(d, {"make", "again", "--messages", "again.tsv"}).status, 0);
  EXPECT_EQ(d.read("again/DIRMES.SYS"), bytes);
}

TEST(BbsFile, MadeFilesHoldTheFieldsAtTheirOffsetsAndListReadsThem) {
  Bbs bbs;
  Clock& c = bbs.clock;
  Msg p;
  p.type = 'P';
  p.number = 101;
  p.size = 1200;
  p.date = c.at(-3);
  p.route = "";
  p.exped = "PA0AAA";
  p.to = "PA3XYZ";
  p.title = "Hallo";
  Msg b;
  b.number = 102;
  b.size = 64000;
  b.date = c.at(-2);
  b.route = "7PLUS.EU";
  b.exped = "PE1BIN";
  b.to = "ALL";
  b.title = "FILE.ZIP 1/3";
  b.free = "7P";
  std::string tsv = "type\tstatus\tnumber\tsize\tdate\tbbs\troute\texped\tto\tbid\ttitle\tfree\n";
  for (const Msg& m : {p, b})
    tsv += std::string(1, m.type) + "\t" + m.status + "\t" + std::to_string(m.number) + "\t" + std::to_string(m.size) +
           "\t" + std::to_string(m.date) + "\tPI8BBS\t" + m.route + "\t" + m.exped + "\t" + m.to + "\t123_PI8BBS\t" +
           m.title + "\t" + m.free + "\n";
  bbs.dir.write("m.tsv", tsv);
  bbs.dir.write("u.tsv", "index\tname\n1\tPiet\n");
  Result made = bbsfile(bbs.dir, {"make", "BBS", "--messages", "m.tsv", "--users", "u.tsv", "--force"}, c.tz);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(bbs.dir.read("BBS/DIRMES.SYS"), dirmes(102, {p, b}));
  EXPECT_EQ(bbs.dir.read("BBS/INF.SYS"), std::string(360, '\0') + std::string(139, '\0') + "Piet" +
                                             std::string(360 - 139 - 4, '\0'));
  EXPECT_EQ(bbs.run().out, dos_text(head("*") + row(b, c.key) + row(p, c.key) + closing(2, 0)));
  EXPECT_EQ(bbs.run("PA3XYZ-1", "0", "1").out, bbs.run().out);
}

TEST(BbsFile, RelativeTimes) {
  std::time_t now = 1766500000;  // 2025-12-23 14:26:40 UTC
  struct Case {
    const char* text;
    int32_t t;
  } cases[] = {
      {"now", 1766500000},
      {"today 09:30", 1766482200},
      {"today", 1766448000},
      {"-1d 18:00", 1766426400},
      {"+1d 00:00:01", 1766534401},
      {"-1y 10:15", 1734948900},
      {"2026-12-23 09:30", 1798018200},
      {"2026-12-23T09:30:00+0100", 1798014600},
      {"-42", -42},
  };
  setenv("TZ", "UTC0", 1);
  tzset();
  for (const Case& c : cases) {
    int32_t t = 0;
    std::string error;
    EXPECT_TRUE(read_time(c.text, now, t, error)) << c.text << error;
    EXPECT_EQ(t, c.t) << c.text;
  }
  unsetenv("TZ");
  tzset();
}

TEST(BbsFile, BadInputIsRefusedAndNothingIsWritten) {
  const std::string head = "type\tnumber\tdate\ttitle\n";
  struct Case {
    std::string messages;
    std::string users;
    std::string says;
  } cases[] = {
      {"type\tcolour\nB\tred\n", "", "unknown field \"colour\""},
      {head + "B\t1\tnow\t" + std::string(61, 'x') + "\n", "", "line 2, field title: 61 characters, at most 60 fit"},
      {head + "B\t1\tyesterday\tx\n", "", "line 2, field date: \"yesterday\" is no time"},
      {head + "B\t1\t2040-01-01 00:00\tx\n", "", "line 2, field date: \"2040-01-01 00:00\" does not fit"},
      {head + "B\tmany\tnow\tx\n", "", "line 2, field number: \"many\" is no signed 32-bit number"},
      {head + "# comment\n\nB\t1\tnow\n", "", "line 4: 3 fields, but the header names 4"},
      {head + "B\t1\tnow\t\u20ac 5\n", "", "line 2, field title: \"\u20ac 5\" is not UTF-8 text"},
      {head + "B\t1\tnow\tbad \\q\n", "", "line 2, field title: a \"\\\" must start"},
      {head + "BB\t1\tnow\tx\n", "", "line 2, field type: 2 characters, at most 1 fit"},
      {"index\ttype\n1\tB\n3\tB\n", "", "line 3, field index: indexes must count up by one"},
      {"", "", "no header row"},
      {head, "name\n" + std::string(19, 'n') + "\n", "u.tsv: line 2, field name: 19 characters, at most 18 fit"},
      {head, "name\tage\nPiet\t4\n", "unknown field \"age\""},
  };
  for (const Case& c : cases) {
    TempDir d;
    d.write("m.tsv", c.messages);
    std::vector<std::string> args = {"make", "out", "--messages", "m.tsv"};
    if (!c.users.empty()) {
      d.write("u.tsv", c.users);
      args.insert(args.end(), {"--users", "u.tsv"});
    }
    fs::create_directory(d / "out");
    Result r = bbsfile(d, args);
    EXPECT_EQ(r.status, 1) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(d / "out")) << c.says;
  }
  TempDir d;
  EXPECT_EQ(bbsfile(d, {"make", "out", "--messages", "missing.tsv"}).status, 1);
  EXPECT_EQ(bbsfile(d, {"make"}).status, 2);
  EXPECT_EQ(bbsfile(d, {"frobnicate"}).status, 2);
  EXPECT_EQ(bbsfile(d, {"dump", "missing"}).status, 1);
}

TEST(BbsFile, DumpSaysWhatItFindsInAMalformedFile) {
  TempDir d;
  Msg m;
  m.number = 7;
  m.date = 1766482200;
  m.to = "PA3ABCD";  // fills its field: no NUL
  d.write("DIRMES.SYS", dirmes(9, {m}) + "tail");
  Result r = bbsfile(d, {"dump", "DIRMES.SYS"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("DIRMES.SYS: 2 records of 194 bytes (392 bytes)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("record 0 is the header record: last message number 9"), std::string::npos);
  EXPECT_NE(r.out.find("2025-12-23 09:30:00"), std::string::npos);
  EXPECT_NE(r.out.find("note: record 1: to has no NUL (7 bytes shown)"), std::string::npos);
  EXPECT_NE(r.out.find("note: 4 bytes after the last whole record"), std::string::npos);
  d.write("short", "abc");
  EXPECT_NE(bbsfile(d, {"dump", "short"}).out.find("note: no whole record"), std::string::npos);
  d.write("INF.SYS", inf({"Jan", "Piet"}).substr(0, 360 + 150));
  Result u = bbsfile(d, {"users", "INF.SYS"});
  EXPECT_NE(u.out.find("0      Jan\n1      Piet\nnote: the last record is short: 150 of 360 bytes"), std::string::npos)
      << u.out;
}
