// bbsfile: the host BBS's files made from text tables, shown again, and read by list.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

#include "bbsfile/command_table.h"
#include "bbsfile/times.h"
#include "files/record.h"
#include "fixture.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

Result run_bbsfile(const TempDir& d, const std::vector<std::string>& args, const std::string& tz = "UTC0") {
  return run_program(BBSFILE_BINARY, d.path, args, tz);
}

}  // namespace

TEST(BbsFile, MakeThenDumpRoundTripsEveryField) {
  TempDir d;
  const std::string tsv =
      "index\ttype\tstatus\tnumber\tsize\tdate\tbbs\troute\texped\tto\tbid\ttitle\tfree\tdatecr\tdatech\tmustfwd\t"
      "readyfwd\n"
      "0\t\t\t345\t0\t0\t\t\t\t\t\t\t\t0\t0\t\t\n"
      "1\tB\tN\t344\t-5\t2026-12-23 09:30:00+0000\tPI8BBS\t" +
      std::string(40, 'R') +
      "\tPA0AAA\tALL\t12345_PI8BBS\tCaf\u00e9 \u2550 \\x07\\\\ tab\\x09\t7PLUS-FILE\t2026-12-23 09:31:00+0000\t"
      "1999-01-02 03:04:05+0000\tPI1ABC\tPI2DEF\n"
      "2\tP\tK\t-1\t2147483647\t1970-01-01 00:00:01+0000\t\tX\tPA3XYZ\tPD2JAN\t\t" +
      std::string(60, 't') + "\t\t0\t0\t\t\n";
  d.write("m.tsv", tsv);
  Result made = run_bbsfile(d, {"make", ".", "--messages", "m.tsv"});
  ASSERT_EQ(made.status, 0) << made.err;
  Result dumped = run_bbsfile(d, {"dump", "DIRMES.SYS", "--tsv"});
  EXPECT_EQ(dumped.status, 0);
  EXPECT_EQ(dumped.out, tsv);
  // And the dump, made again, gives the same bytes.
  std::string bytes = d.read("DIRMES.SYS");
  d.write("again.tsv", dumped.out);
  fs::create_directory(d / "again");
  ASSERT_EQ(run_bbsfile(d, {"make", "again", "--messages", "again.tsv"}).status, 0);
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
  Result made = run_bbsfile(bbs.dir, {"make", "BBS", "--messages", "m.tsv", "--users", "u.tsv", "--force"}, c.tz);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(bbs.dir.read("BBS/DIRMES.SYS"), dirmes(102, {p, b}));
  EXPECT_EQ(bbs.dir.read("BBS/INF.SYS"),
            std::string(360, '\0') + std::string(139, '\0') + "Piet" + std::string(360 - 139 - 4, '\0'));
  EXPECT_EQ(bbs.run().out, dos_text(head("*") + row(b, c.key) + row(p, c.key) + closing(2, 0)));
  EXPECT_EQ(bbs.run("PA3XYZ-1", "0", "1").out, bbs.run().out);
  // A BBS made without --users has an INF.SYS without records, and list lists.
  fs::remove_all(bbs.dir / "BBS");
  made = run_bbsfile(bbs.dir, {"make", "BBS", "--messages", "m.tsv"}, c.tz);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(bbs.dir.read("BBS/INF.SYS"), "");
  EXPECT_EQ(bbs.run().out, dos_text(head("*") + row(b, c.key) + row(p, c.key) + closing(2, 0)));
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
    EXPECT_TRUE(bbsfile::read_time(c.text, now, t, error)) << c.text << error;
    EXPECT_EQ(t, c.t) << c.text;
  }
  unsetenv("TZ");
  tzset();
}

// The hour that a change back to standard time repeats is read as its later
// instant whatever was read before it, so a make reads a table the same way.
TEST(BbsFile, AnHourThatOccursTwiceIsItsLaterInstant) {
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  const std::time_t now = 1798014600;  // 2026-12-23 08:30 UTC
  struct Case {
    const char* text;
    int32_t t;
  } cases[] = {
      {"2026-10-25 02:30", 1792891800},  // 01:30 UTC, after the change; 00:30 UTC is the earlier
      {"2026-10-25 01:59:59", 1792886399},
      {"2026-10-25 03:00", 1792893600},
      {"2026-03-29 01:59", 1774745940},
  };
  for (const char* before : {"2026-07-01 12:00", "2026-12-01 12:00"}) {
    for (const Case& c : cases) {
      int32_t t = 0;
      std::string error;
      ASSERT_TRUE(bbsfile::read_time(before, now, t, error)) << before << error;
      EXPECT_TRUE(bbsfile::read_time(c.text, now, t, error)) << c.text << error;
      EXPECT_EQ(t, c.t) << c.text << " after " << before;
    }
  }
  int32_t t = 0;
  std::string error;
  EXPECT_FALSE(bbsfile::read_time("2026-03-29 02:30", now, t, error));
  EXPECT_NE(error.find("does not exist in the local time zone"), std::string::npos) << error;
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
      {head + "B\t1\tnow\t" + std::string(62, 'x') + "\n", "", "line 2, field title: 62 characters, at most 61 fit"},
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
    Result r = run_bbsfile(d, args);
    EXPECT_EQ(r.status, 1) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(d / "out")) << c.says;
  }
  TempDir d;
  EXPECT_EQ(run_bbsfile(d, {"make", "out", "--messages", "missing.tsv"}).status, 1);
  EXPECT_EQ(run_bbsfile(d, {"make"}).status, 2);
  EXPECT_EQ(run_bbsfile(d, {"frobnicate"}).status, 2);
  EXPECT_EQ(run_bbsfile(d, {"dump", "missing"}).status, 1);
}

TEST(BbsFile, DumpSaysWhatItFindsInAMalformedFile) {
  TempDir d;
  Msg m;
  m.number = 7;
  m.date = 1766482200;
  m.to = "PA3ABCD";  // fills its field: no NUL
  d.write("DIRMES.SYS", dirmes(9, {m}) + "tail");
  Result r = run_bbsfile(d, {"dump", "DIRMES.SYS"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("DIRMES.SYS: 2 records of 194 bytes (392 bytes)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("record 0 is the header record: last message number 9"), std::string::npos);
  EXPECT_NE(r.out.find("2025-12-23 09:30:00"), std::string::npos);
  EXPECT_NE(r.out.find("note: record 1: to has no NUL (7 bytes shown)"), std::string::npos);
  EXPECT_NE(r.out.find("note: 4 bytes after the last whole record"), std::string::npos);
  d.write("short", "abc");
  EXPECT_NE(run_bbsfile(d, {"dump", "short"}).out.find("note: no whole record"), std::string::npos);
  d.write("INF.SYS", inf({"Jan", "Piet"}).substr(0, 360 + 150));
  Result u = run_bbsfile(d, {"users", "INF.SYS"});
  EXPECT_NE(u.out.find("0      Jan\n1      Piet\nnote: the last record is short: 150 of 360 bytes"), std::string::npos)
      << u.out;
}

namespace {

// A pending alarm survives exec, and SIGALRM ends a process that does not handle it. A program
// that hangs, for instance on opening a fifo that has no writer, then shows up as a wrong status
// instead of stopping the test run.
void ten_seconds_at_most() { alarm(10); }

}  // namespace

// The command line as sysops know it from other tools: the reason named,
// usage errors with status 2, options anywhere, never an abort or a hang.
TEST(BbsFile, CommandLines) {
  TempDir d;
  Msg m;
  m.date = 1766482200;
  d.write("DIRMES.SYS", dirmes(5, {m}));
  d.write("INF.SYS", inf({"Jan"}));
  d.write("empty", "");
  fs::create_directory(d / "dir");
  fs::create_directories(d / "sub/DIRMES.SYS");
  ASSERT_EQ(mkfifo((d / "fifo").c_str(), 0644), 0);
  fs::create_directory(d / "loop");
  fs::create_symlink("DIRMES.SYS", d / "loop/DIRMES.SYS");  // a link to itself: its lookup fails
  d.write("m.tsv", "type\tnumber\tdate\nB\t1\tnow\n");
  d.write("u.tsv", "name\nJan\n");
  d.write("half/DIRMES.SYS", "the real messages");
  fs::create_directories(d / "half/INF.SYS");
  for (const char* bbs : {"lower", "lower_forced"}) {  // a BBS's files, named in lower case
    d.write(std::string(bbs) + "/dirmes.sys", "the BBS's messages");
    d.write(std::string(bbs) + "/inf.sys", "the BBS's users");
  }
  fs::create_directories(d / "infdir/INF.SYS");
  // Without any write bit: read-only, as on DOS, by the program's own rule, so also for root.
  d.write("readonly/DIRMES.SYS", "the BBS's messages");
  ASSERT_EQ(chmod((d / "readonly/DIRMES.SYS").c_str(), 0444), 0);
  fs::create_directory(d / "readonly_dir");
  ASSERT_EQ(chmod((d / "readonly_dir").c_str(), 0555), 0);
  fs::create_directory(d / "lists");
  Msg full;  // its "to" fills the field: a note on each record
  full.date = 1766482200;
  full.to = "PA3ABCD";
  d.write("many_notes", dirmes(101, std::vector<Msg>(101, full)) + "abc");
  d.write("header.tsv", "index\tnumber\tdate\n0\t5\t0\n1\t7\tnow\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;  // what standard error must hold ("" for nothing)
    std::string out;  // what standard output must hold
  } cases[] = {
      {{"dump", "dir"}, 1, "bbsfile: dir: Is a directory\n", ""},
      {{"dump", "fifo"}, 1, "bbsfile: fifo: not a regular file\n", ""},
      {{"users", "/dev/zero"}, 1, "bbsfile: /dev/zero: not a regular file\n", ""},
      {{"dump", "missing"}, 1, "bbsfile: missing: No such file or directory\n", ""},
      {{"make", "out", "--messages", "dir"}, 1, "bbsfile: dir: Is a directory\n", ""},
      {{"make", "sub", "--messages", "m.tsv", "--force"}, 1, "bbsfile: sub/DIRMES.SYS: Is a directory\n", ""},
      {{"make", "half", "--messages", "m.tsv", "--users", "u.tsv", "--force"},
       1,
       "bbsfile: half/INF.SYS: Is a directory\n",
       ""},
      {{"make", "loop", "--messages", "m.tsv"}, 1, "bbsfile: loop/DIRMES.SYS: Too many levels of symbolic links\n", ""},
      {{"make", "lower", "--messages", "m.tsv"},
       1,
       "bbsfile: lower/dirmes.sys: exists; use --force to replace it\n",
       ""},
      {{"make", "lower_forced", "--messages", "m.tsv", "--force"}, 0, "", ""},
      {{"make", "infdir", "--messages", "m.tsv"}, 1, "bbsfile: infdir/INF.SYS: Is a directory\n", ""},
      {{"make", "readonly", "--messages", "m.tsv", "--force"},
       1,
       "bbsfile: readonly/DIRMES.SYS: no write permission bit: read-only, as on DOS\n",
       ""},
      {{"make", "readonly_dir", "--messages", "m.tsv", "--force"},
       1,
       "bbsfile: readonly_dir: no write permission bit: read-only, as on DOS\n",
       ""},
      {{"make", "header_last", "--messages", "header.tsv", "--last", "9"}, 0, "", ""},
      {{"make", "header_row", "--messages", "header.tsv"}, 0, "", ""},
      {{"dump", "empty"}, 0, "", "note: no whole record"},
      {{"dump", "many_notes"},
       0,
       "",
       "note: record 100: to has no NUL (7 bytes shown)\nnote: 1 more notes like these\n"
       "note: 3 bytes after the last whole record\n"},
      {{"dump", "--tsv", "many_notes"},
       0,
       "note: 1 more notes like these\nnote: 3 bytes after the last whole record\n",
       ""},
      {{"dump", "--tsv", "DIRMES.SYS"}, 0, "", "index\ttype\t"},
      {{"dump", "DIRMES.SYS", "--tsv"}, 0, "", "index\ttype\t"},
      {{"dump", "--", "DIRMES.SYS"}, 0, "", "record 0 is the header record"},
      {{"dump", "DIRMES.SYS", "--csv"}, 2, "bbsfile dump: unknown option '--csv'\nTry 'bbsfile --help'.\n", ""},
      {{"dump"}, 2, "bbsfile dump: missing file\nTry 'bbsfile --help'.\n", ""},
      {{"dump", "DIRMES.SYS", "INF.SYS"}, 2, "extra operand 'INF.SYS'", ""},
      {{"make", "--messages=m.tsv"}, 2, "bbsfile make: missing directory", ""},
      {{"make", "out"}, 2, "bbsfile make: missing --messages", ""},
      {{"make", "out", "--messages"}, 2, "option '--messages' needs a value", ""},
      {{"make", "out", "--messages", "m.tsv", "--last", "4294967295"}, 2, "--last 4294967295 is no number", ""},
      {{"make", "out", "--last=-1", "--messages", "m.tsv"}, 2, "--last -1 is no number", ""},
      {{"frobnicate"}, 2, "bbsfile: unknown command 'frobnicate'\nTry 'bbsfile --help'.\n", ""},
      {{"--csv"}, 2, "bbsfile: unknown option '--csv'", ""},
      {{}, 2, "bbsfile: missing command", ""},
      {{"--version"}, 0, "", "bbsfile (quendel-list) " LIST_VERSION "\n"},
      {{"--help"}, 0, "", "bbsfile shows, checks and makes"},
      {{"help", "make"}, 0, "", "usage: bbsfile make DIR"},
      {{"make", "--help"}, 0, "", "usage: bbsfile make DIR"},
      {{"check", "DIRMES.SYS", "--today", "2026-02-30"}, 2, "--today 2026-02-30 is no date", ""},
      {{"check", "DIRMES.SYS", "--today", "2026-2-3"}, 2, "--today 2026-2-3 is no date", ""},
      {{"check", "DIRMES.SYS", "--max-days", "367"},
       2,
       "bbsfile check: --max-days 367 is no number from 1 to 366\n",
       ""},
      {{"dump", "DIRMES.SYS", "--tsv=1"}, 2, "bbsfile dump: option '--tsv' takes no value (given '--tsv=1')", ""},
      {{"dump", "DIRMES.SYS", "-x"}, 2, "bbsfile dump: unknown option '-x'", ""},
      {{"groups", "lists", "--add", "NEWS", "PA1ANN"},
       2,
       "bbsfile groups: --add must follow LISTDIR and CALL (bbsfile groups LISTDIR CALL --add GROUP...)\n",
       ""},
  };
  for (const Case& c : cases) {
    Result r = run_program(BBSFILE_BINARY, d.path, c.args, "UTC0", ten_seconds_at_most);
    std::string what = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(r.status, c.status) << what << ": " << r.err;
    if (c.err.empty()) EXPECT_EQ(r.err, "") << what;
    else EXPECT_NE(r.err.find(c.err), std::string::npos) << what << ": " << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << what << ": " << r.out.substr(0, 200);
  }
  EXPECT_FALSE(d.exists("out"));
  EXPECT_FALSE(d.exists("lists/NEWS")) << "no group taken for the call";
  EXPECT_EQ(d.read("half/DIRMES.SYS"), "the real messages") << "make is all or nothing";
  // make looks its files up as list does: the BBS's own, in any case, are refused or replaced under their names.
  EXPECT_EQ(d.read("lower/dirmes.sys"), "the BBS's messages");
  EXPECT_FALSE(d.exists("lower_forced/DIRMES.SYS") || d.exists("lower_forced/INF.SYS")) << "no file beside the BBS's";
  EXPECT_EQ(d.read("lower_forced/dirmes.sys").size(), 2 * files::kRecordSize);
  EXPECT_EQ(d.read("lower_forced/inf.sys"), "the BBS's users") << "kept without --users";
  EXPECT_FALSE(d.exists("infdir/DIRMES.SYS")) << "nothing written beside an INF.SYS that is a directory";
  EXPECT_EQ(d.read("readonly/DIRMES.SYS"), "the BBS's messages");
  EXPECT_FALSE(d.exists("readonly/INF.SYS")) << "nothing written beside a read-only DIRMES.SYS";
  EXPECT_TRUE(fs::is_empty(d / "readonly_dir"));
  // The header's message number: --last when given, over a row of index 0's too; else that row's.
  EXPECT_EQ(files::RecordView(d.read("header_last/DIRMES.SYS").data()).message_number(), 9);
  EXPECT_EQ(files::RecordView(d.read("header_row/DIRMES.SYS").data()).message_number(), 5);
}

namespace {

// Hyphens and backslashes of a man page's source as the reader sees them.
std::string man_plain(std::string text) {
  for (const auto& [from, to] :
       std::vector<std::pair<std::string, std::string>>{{"\\-", "-"}, {"\\&", ""}, {"\\e", "\\"}})
    for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
      text.replace(at, from.size(), to);
  return text;
}

// A line of a man page's source as it reads: the words of a font request
// (.B, .I), or of an alternating one (.BR, .IR, ...) joined without a blank.
std::string man_line(const std::string& line) {
  if (!line.starts_with(".")) return man_plain(line);
  const size_t blank = line.find(' ');
  const bool alternating = blank == 3;
  std::vector<std::string> words;
  std::istringstream rest(blank == std::string::npos ? "" : line.substr(blank + 1));
  for (std::string word; rest >> std::quoted(word);) words.push_back(word);
  std::string text;
  for (const std::string& word : words) {
    if (!text.empty() && !alternating) text += ' ';
    text += word;
  }
  return man_plain(text);
}

// The SYNOPSIS of a man page, each form (the lines up to a .br) as it reads, by
// the word after the program's name.
std::map<std::string, std::string> man_synopsis(const std::string& page) {
  std::map<std::string, std::string> forms;
  auto put = [&forms](const std::string& form) {
    std::istringstream words(form);
    std::string program, command;
    words >> program >> command;
    forms[command] = form;
  };
  const std::string heading = "\n.SH SYNOPSIS\n";
  std::istringstream lines(page.substr(page.find(heading) + heading.size()));
  std::string form;
  for (std::string line; std::getline(lines, line) && !line.starts_with(".SH");) {
    if (line == ".br") {
      put(form);
      form.clear();
    } else {
      if (!form.empty()) form += ' ';
      form += man_line(line);
    }
  }
  put(form);
  return forms;
}

// A command's entry in the man page's DESCRIPTION, "" when it has none.
std::string man_entry(const std::string& page, const std::string& command) {
  const size_t start = page.find("\n.TP\n.B " + command + "\n");
  if (start == std::string::npos) return "";
  const size_t end = std::min(page.find("\n.TP\n", start + 1), page.find("\n.SH ", start));
  return page.substr(start, end - start);
}

// The long options a text names, as "--name": "--", a lower-case letter, then letters and hyphens.
std::set<std::string> options_named(const std::string& text) {
  std::set<std::string> found;
  for (size_t at = 0; (at = text.find("--", at)) != std::string::npos;) {
    size_t end = at + 2;
    while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '-')) ++end;
    while (end > at + 2 && text[end - 1] == '-') --end;
    if (end > at + 2 && text[at + 2] != '-') found.insert(text.substr(at, end - at));
    at = end > at + 2 ? end : at + 2;
  }
  return found;
}

}  // namespace

// Every command's help, as the program gives it, is its row of the command
// table, and the man page and the README say the same: the usage line is the
// man page's synopsis, the options its help names are those the command takes
// and those its man page entry names, and the README's section on the tool shows it.
TEST(BbsFile, EveryCommandIsInItsHelpTheManPageAndTheReadme) {
  const std::string page = source_file("man/bbsfile.1"), readme = source_file("README.md");
  const size_t section = readme.find("\n## The BBS file tool\n");
  ASSERT_NE(section, std::string::npos) << "README.md has no section on bbsfile";
  const std::string tool_section = readme.substr(section, readme.find("\n## ", section + 1) - section);
  const std::map<std::string, std::string> synopsis = man_synopsis(page);
  TempDir d;
  const std::string overview = run_bbsfile(d, {"--help"}).out;
  std::set<std::string> commands = {"help", "--help"};  // the forms that are no command of the table
  for (const bbsfile::Command& c : bbsfile::kCommands) {
    commands.insert(c.name);
    const std::string usage = std::string("bbsfile ") + c.name + " " + c.usage;
    std::set<std::string> options;
    for (const bbsfile::CommandOption& o : c.options) options.insert(std::string("--") + o.name);
    EXPECT_EQ(run_bbsfile(d, {"help", c.name}).out, "usage: " + usage + "\n" + c.help) << c.name;
    EXPECT_NE(overview.find(" " + usage + "\n"), std::string::npos) << c.name << ": not in bbsfile --help";
    EXPECT_EQ(options_named(usage + "\n" + c.help), options) << c.name << ": the options its usage and help name";
    EXPECT_EQ(synopsis.contains(c.name) ? synopsis.at(c.name) : "", usage) << "man/bbsfile.1's SYNOPSIS";
    const std::string entry = man_entry(page, c.name);
    EXPECT_NE(entry, "") << "man/bbsfile.1 has no entry for " << c.name;
    EXPECT_EQ(options_named(man_plain(entry)), options) << c.name << ": the options its man page entry names";
    EXPECT_NE(tool_section.find("bbsfile " + std::string(c.name) + " "), std::string::npos)
        << "README.md's section on bbsfile shows no " << c.name;
  }
  std::set<std::string> in_synopsis;
  for (const auto& [command, form] : synopsis) in_synopsis.insert(command);
  EXPECT_EQ(in_synopsis, commands) << "the commands of man/bbsfile.1's SYNOPSIS and of bbsfile differ";
}

// Standard output on a full disk (/dev/full takes no byte), in ten seconds at most.
void output_to_a_full_disk() {
  alarm(10);
  // O_CLOEXEC closes this descriptor at the exec, but the copy that dup2 puts on descriptor 1 does
  // not inherit the flag and stays open for the program.
  int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (full >= 0) dup2(full, 1);
}

TEST(BbsFile, OutputThatCannotBeWrittenIsAnError) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "needs /dev/full";
  TempDir d;
  Msg m;
  m.date = 1766482200;
  d.write("DIRMES.SYS", dirmes(5, {m}));
  d.write("INF.SYS", inf({"Jan"}));
  d.write("lists/PA3XYZ", "000005\r\nNEWS\r\n");
  const std::vector<std::string> commands[] = {
      {"dump", "DIRMES.SYS"},
      {"dump", "--tsv", "DIRMES.SYS"},
      {"users", "INF.SYS"},
      {"check", "DIRMES.SYS"},
      {"groups", "lists", "PA3XYZ"},
      {"groups", "lists"},
      {"--help"},
      {"--version"},
      {"help", "dump"},
      {"dump", "--help"},
  };
  for (const std::vector<std::string>& args : commands) {
    Result r = run_program(BBSFILE_BINARY, d.path, args, "UTC0", output_to_a_full_disk);
    const std::string what = args[0] + (args.size() > 1 ? " " + args[1] : "");
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.err, "bbsfile: standard output: No space left on device\n") << what;
  }
}

TEST(BbsFile, MakeReplacesTheBbsFilesOnlyWithForce) {
  TempDir d;
  d.write("m.tsv", "type\tnumber\tdate\nB\t1\tnow\n");
  d.write("u.tsv", "name\nJan\n");
  d.write("BBS/INF.SYS", "the real users");
  Result r = run_bbsfile(d, {"make", "BBS", "--messages", "m.tsv", "--users", "u.tsv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "bbsfile: BBS/INF.SYS: exists; use --force to replace it\n");
  EXPECT_EQ(d.tree(), (std::vector<std::string>{"BBS", "BBS/INF.SYS", "m.tsv", "u.tsv"})) << "nothing written";
  EXPECT_EQ(d.read("BBS/INF.SYS"), "the real users");
  EXPECT_EQ(run_bbsfile(d, {"make", "BBS", "--messages", "m.tsv"}).status, 0) << "an INF.SYS that is there is kept";
  EXPECT_EQ(d.read("BBS/INF.SYS"), "the real users");
  EXPECT_EQ(run_bbsfile(d, {"make", "BBS", "--messages", "m.tsv"}).status, 1) << "DIRMES.SYS exists now";
  EXPECT_EQ(run_bbsfile(d, {"make", "--force", "BBS", "--messages", "m.tsv", "--users", "u.tsv"}).status, 0);
  EXPECT_EQ(d.read("BBS/INF.SYS").substr(139, 4), std::string("Jan\0", 4));
  EXPECT_EQ(run_bbsfile(d, {"make", "--force", "BBS", "--messages", "m.tsv"}).status, 0);
  EXPECT_EQ(d.read("BBS/INF.SYS").substr(139, 4), std::string("Jan\0", 4)) << "kept without --users, also with --force";
  EXPECT_EQ(d.tree(), (std::vector<std::string>{"BBS", "BBS/DIRMES.SYS", "BBS/INF.SYS", "m.tsv", "u.tsv"}));
}

// Both files are written before either is put in place: when putting the
// second in place fails, the message says which one was and which was not.
TEST(BbsFile, MakeSaysWhichFileIsInPlaceWhenTheLastStepFails) {
  if (!strace::usable()) GTEST_SKIP() << "needs strace and the plain program";
  struct Case {
    bool there;          // both files there before, replaced with --force
    std::string inject;  // the second putting in place fails
  } cases[] = {{false, "inject=linkat:error=EIO:when=2"}, {true, "inject=rename:error=EIO:when=2"}};
  for (const Case& c : cases) {
    TempDir d;
    d.write("m.tsv", "type\tnumber\tdate\nB\t1\tnow\n");
    d.write("u.tsv", "name\nJan\n");
    std::vector<std::string> args = {"-qq",        "-o",     "/dev/null",    "-e",   "trace=linkat,rename",
                                     "-e",         c.inject, BBSFILE_BINARY, "make", "BBS",
                                     "--messages", "m.tsv",  "--users",      "u.tsv"};
    if (c.there) {
      d.write("BBS/DIRMES.SYS", "the real messages");
      d.write("BBS/INF.SYS", "the real users");
      args.push_back("--force");
    }
    Result r = run_program("/usr/bin/strace", d.path, args, "UTC0");
    EXPECT_EQ(r.status, 1) << c.inject;
    EXPECT_EQ(r.err,
              "bbsfile: BBS/DIRMES.SYS: Input/output error; BBS/INF.SYS was written, BBS/DIRMES.SYS is as it "
              "was\n")
        << c.inject;
    EXPECT_EQ(d.read("BBS/INF.SYS").substr(139, 4), std::string("Jan\0", 4)) << c.inject;
    if (c.there) {
      EXPECT_EQ(d.read("BBS/DIRMES.SYS"), "the real messages");
    }
    std::vector<std::string> tree = {"BBS", "BBS/DIRMES.SYS", "BBS/INF.SYS", "m.tsv", "u.tsv"};
    if (!c.there) tree.erase(tree.begin() + 1);
    EXPECT_EQ(d.tree(), tree) << c.inject << ": no temporary is left";
  }
}

// An INF.SYS that cannot be written or synced stops the make before
// DIRMES.SYS is put in place: both files stay as they were. Under strace:
// on every target where it traces (skips without it, under a checker or
// under an emulator).
TEST(BbsFile, MakeStopsBeforeDirmesWhenInfFails) {
  if (!strace::usable()) GTEST_SKIP() << "needs strace that traces, and the plain program";
  struct Case {
    std::string inject;  // the new INF.SYS's write or sync fails (DIRMES.SYS's comes first)
    std::string err;
  } cases[] = {
      {"inject=write:error=ENOSPC:when=2", "bbsfile: BBS/INF.SYS: No space left on device; nothing was replaced\n"},
      {"inject=fsync:error=EIO:when=2", "bbsfile: BBS/INF.SYS: Input/output error; nothing was replaced\n"},
  };
  for (const Case& c : cases) {
    TempDir d;
    d.write("m.tsv", "type\tnumber\tdate\nB\t1\tnow\n");
    d.write("u.tsv", "name\nJan\n");
    d.write("BBS/DIRMES.SYS", "the real messages");
    d.write("BBS/INF.SYS", "the real users");
    Result r = run_program("/usr/bin/strace", d.path,
                           {"-qq", "-o", "/dev/null", "-e", "trace=write,fsync", "-e", c.inject, BBSFILE_BINARY, "make",
                            "--force", "BBS", "--messages", "m.tsv", "--users", "u.tsv"},
                           "UTC0");
    EXPECT_EQ(r.status, 1) << c.inject;
    EXPECT_EQ(r.err, c.err) << c.inject;
    EXPECT_EQ(d.read("BBS/DIRMES.SYS"), "the real messages") << c.inject;
    EXPECT_EQ(d.read("BBS/INF.SYS"), "the real users") << c.inject;
    EXPECT_EQ(d.tree(), (std::vector<std::string>{"BBS", "BBS/DIRMES.SYS", "BBS/INF.SYS", "m.tsv", "u.tsv"}))
        << c.inject << ": no temporary is left";
  }
}

TEST(BbsFile, MakeRefusesWhatCannotBeStored) {
  const std::string head = "type\tnumber\tdate\n";
  struct Case {
    std::string messages;
    std::string says;
  } cases[] = {
      {head + "B\t1\t2026-02-30 10:00\n", "line 2, field date: \"2026-02-30 10:00\" is no time"},
      {head + "B\t1\t2025-02-29 10:00\n", "line 2, field date: \"2025-02-29 10:00\" is no time"},
      {head + "B\t1\t2026-04-31 10:00\n", "line 2, field date: \"2026-04-31 10:00\" is no time"},
      {head + "B\t1\t2026-01-01 25:00\n", "line 2, field date: \"2026-01-01 25:00\" is no time"},
      {head + "B\t1\ttoday 10:61\n", "line 2, field date: \"today 10:61\" is no time"},
      {"type\tnumber\ttype\nB\t1\tP\n", "field \"type\" is named twice in the header"},
      {"\xEF\xBB\xBF" + head + "B\t1\tnow\n", "byte order mark"},
      {head + "B\t2147483648\tnow\n", "line 2, field number: \"2147483648\" is no signed 32-bit number"},
      {head + "B\t-2147483649\tnow\n", "line 2, field number: \"-2147483649\" is no signed 32-bit number"},
  };
  for (const Case& c : cases) {
    TempDir d;
    d.write("m.tsv", c.messages);
    fs::create_directory(d / "out");
    Result r = run_bbsfile(d, {"make", "out", "--messages", "m.tsv"});
    EXPECT_EQ(r.status, 1) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(fs::is_empty(d / "out")) << c.says;
  }
  TempDir d;
  d.write("m.tsv", head + "B\t-2147483648\t2024-02-29 23:59:59\nB\t2147483647\tnow\n");
  EXPECT_EQ(run_bbsfile(d, {"make", ".", "--messages", "m.tsv", "--last", "2147483647"}).status, 0) << "the limits fit";
}

TEST(BbsFile, CheckFindsWhatMakesAListingMissMessages) {
  TempDir d;
  Clock c = noon_clock();
  auto at = [&](int32_t number, int hours) {
    Msg m;
    m.number = number;
    m.date = c.at(hours);
    return m;
  };
  d.write("clean", dirmes(3, {at(1, -30), at(2, -2), at(3, -1)}));
  Result clean = run_program(BBSFILE_BINARY, d.path, {"check", "clean"}, c.tz);
  EXPECT_EQ(clean.status, 0) << clean.out;
  EXPECT_EQ(clean.out, "clean: 4 records, 2 of the day, 2 in the run the listing shows; 0 findings\n");

  // Record 2 is of today but stands before yesterday's record 3; a future
  // record, a header behind the numbers and a short tail.
  d.write("split", dirmes(4, {at(1, -30), at(2, -3), at(3, -28), at(4, -1), at(5, 50)}) + "tail");
  Result split = run_program(BBSFILE_BINARY, d.path, {"check", "split"}, c.tz);
  EXPECT_EQ(split.status, 1);
  EXPECT_NE(split.out.find("record 5 (number 5, "), std::string::npos) << split.out;
  EXPECT_NE(split.out.find("): dated in the future\n"), std::string::npos) << split.out;
  EXPECT_NE(split.out.find("record 2 (number 2, "), std::string::npos) << split.out;
  EXPECT_NE(split.out.find("): of today, but behind record 3 of another day, where the listing stops: never listed\n"),
            std::string::npos)
      << split.out;
  EXPECT_NE(split.out.find("record 0: the header's last message number 4 is lower than the highest message number 5 "
                           "(record 5)\n"),
            std::string::npos)
      << split.out;
  EXPECT_NE(split.out.find("the file ends in 4 bytes that are no whole record\n"), std::string::npos);
  EXPECT_NE(split.out.find("split: 6 records, 2 of the day, 1 in the run the listing shows; 4 findings\n"),
            std::string::npos)
      << split.out;
  // Where a listing since the last run stops early, for which number lines,
  // and what they miss: record 5's 9 after record 4's costs no one anything.
  d.write("numbers", dirmes(9, {at(1, -4), at(8, -3), at(3, -2), at(9, -2), at(9, -1)}));
  Result numbers = run_program(BBSFILE_BINARY, d.path, {"check", "numbers"}, c.tz);
  EXPECT_EQ(numbers.status, 1);
  EXPECT_EQ(numbers.out,
            "record 3 (3) below record 2 (8): a user whose number line is 3 to 7 misses message 8\n"
            "numbers: 6 records, 5 of the day, 5 in the run the listing shows; 1 finding\n");
  // Yesterday, as --today takes it.
  char yesterday[16];
  std::time_t t = c.at(-24);
  struct tm tm;
  setenv("TZ", c.tz.c_str(), 1);
  tzset();
  localtime_r(&t, &tm);
  unsetenv("TZ");
  tzset();
  std::strftime(yesterday, sizeof yesterday, "%Y-%m-%d", &tm);
  // Yesterday's 10 and 11, then 12 forwarded with a date 20 days back, then today's 13 and 14.
  const std::vector<int32_t> forwarded = {10, 11, 12, 13, 14};
  const std::vector<int> forwarded_hours = {-24, -23, -480, -11, -10};
  const std::string forwarded_says =
      "record 3 (12) dated before the 7-day window: a user whose number line is 9 or lower misses messages 10 and 11; "
      "one whose line is 10 misses message 11\n";
  struct Case {
    std::vector<int32_t> numbers;  // of records 1 on; the header holds the highest
    std::string says;              // the findings
    std::vector<int> hours = {};   // each record's time, in hours from noon today (-1 for all when empty)
    std::vector<std::string> options = {};
  } cases[] = {
      {{10, 12, 11, 13}, "record 3 (11) below record 2 (12): a user whose number line is 11 misses message 12\n"},
      {{10, 20, 5, 6, 7},
       "record 3 (5) below record 2 (20): a user whose number line is 5 misses messages 10 and 20\n"
       "record 4 (6) below record 2 (20): a user whose number line is 6 misses messages 10 and 20\n"
       "record 5 (7) below record 2 (20): a user whose number line is 7 to 19 misses those above it of messages 10 "
       "and 20\n"},
      {{20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 1},
       "record 14 (1) below record 1 (20): a user whose number line is 1 to 19 misses those above it of messages 8, 9, "
       "10, 11, 12, 13, 14, 15 and 5 more\n"},
      {{0, 5, -3, 2},
       "record 3 (-3) below record 2 (5): a user whose number line is 1 misses message 5\n"
       "record 4 (2) below record 2 (5): a user whose number line is 2 to 4 misses message 5\n"},
      // A message numbered as the line is no message above it (on every target).
      {{5, 10, 5}, "record 3 (5) below record 2 (10): a user whose number line is 5 to 9 misses message 10\n"},
      {{1, 2, 3, 4}, ""},
      {{4, 4, 4}, ""},
      {forwarded, forwarded_says, forwarded_hours},
      {forwarded, "", forwarded_hours, {"--max-days", "30"}},
      {forwarded, "", forwarded_hours, {"--max-days", "1"}},
      // Leading zeros, as list reads MAXDAYS: 0000000000001.
      {forwarded, "", forwarded_hours, {"--max-days", "0000000000001"}},
      {forwarded,
       "record 3 (12) dated before the 1-day window: a user whose number line is 9 or lower misses messages 10 and "
       "11; one whose line is 10 misses message 11\n",
       forwarded_hours,
       {"--max-days", "1", "--today", yesterday}},
      {{3, 5, 7, 9, 20, 30, 12, 40},
       "record 7 (12) below record 6 (30): a user whose number line is 12 to 29 misses those above it of messages 20 "
       "and 30\n"
       "record 7 (12) dated before the 7-day window: a user whose number line is 2 or lower misses messages 3, 5, 7, "
       "9, 20 and 30; one whose line is 3 to 4 misses messages 5, 7, 9, 20 and 30; one whose line is 5 to 6 misses "
       "messages 7, 9, 20 and 30; one whose line is 7 to 11 misses those above it of messages 9, 20 and 30\n",
       {-24, -24, -24, -23, -23, -23, -480, -1}},
  };
  for (const Case& k : cases) {
    std::vector<Msg> msgs;
    for (size_t i = 0; i < k.numbers.size(); ++i) msgs.push_back(at(k.numbers[i], k.hours.empty() ? -1 : k.hours[i]));
    d.write("order", dirmes(*std::max_element(k.numbers.begin(), k.numbers.end()), msgs));
    std::vector<std::string> args = {"check", "order"};
    args.insert(args.end(), k.options.begin(), k.options.end());
    Result r = run_program(BBSFILE_BINARY, d.path, args, c.tz);
    EXPECT_EQ(r.out.substr(0, r.out.find("order: ")), k.says) << k.numbers.size();
    EXPECT_EQ(r.status, k.says.empty() ? 0 : 1) << k.says;
  }
  // list itself: with 10, 12, 11, 13 the number line 11 misses 12; one between (10) does not.
  Bbs bbs;
  bbs.dir.write("LIST.CFG", "LISTDIR: LISTS\r\nSYSTEMDIR: BBS\r\nSINCE: LASTRUN\r\n");
  std::vector<Msg> run;
  for (int32_t n : {10, 12, 11, 13}) {
    run.push_back(at(n, -1));
    run.back().title = "Msg " + std::to_string(n);
  }
  bbs.messages(13, run);
  for (const auto& [line, rows] : std::vector<std::pair<std::string, std::vector<Msg>>>{
           {"000011", {run[3]}}, {"000010", {run[3], run[2], run[1]}}}) {
    bbs.dir.write("LISTS/PA3XYZ", line + "\r\n");
    std::string want = head("*");
    for (const Msg& m : rows) want += row(m, c.key);
    EXPECT_EQ(bbs.run().out, dos_text(want + closing(int(rows.size()), 0))) << line;
  }
  // And with 12 dated 20 days back: in a 7-day window the number lines 9 and
  // 10 miss what check says they miss, 11 misses nothing; 30 days list it all.
  std::vector<Msg> late;
  for (size_t i = 0; i < forwarded.size(); ++i) {
    late.push_back(at(forwarded[i], forwarded_hours[i]));
    late.back().title = "Msg " + std::to_string(forwarded[i]);
  }
  bbs.messages(14, late);
  for (const auto& [days, line, rows] : std::vector<std::tuple<std::string, std::string, std::vector<Msg>>>{
           {"7", "000009", {late[4], late[3]}},
           {"7", "000010", {late[4], late[3]}},
           {"7", "000011", {late[4], late[3]}},
           {"30", "000009", {late[4], late[3], late[2], late[1], late[0]}},
           {"30", "000010", {late[4], late[3], late[2], late[1]}}}) {
    bbs.dir.write("LIST.CFG", "LISTDIR: LISTS\r\nSYSTEMDIR: BBS\r\nSINCE: LASTRUN\r\nMAXDAYS: " + days + "\r\n");
    bbs.dir.write("LISTS/PA3XYZ", line + "\r\n");
    std::string want = head("*");
    for (const Msg& m : rows) want += row(m, c.key_of(m.date));
    EXPECT_EQ(bbs.run().out, dos_text(want + closing(int(rows.size()), 0))) << days << " days, line " << line;
  }

  // The same file checked for the day before: its run is split too.
  Result before = run_program(BBSFILE_BINARY, d.path, {"check", "--today", yesterday, "split"}, c.tz);
  EXPECT_NE(before.out.find("record 1 (number 1, "), std::string::npos) << before.out;
  EXPECT_NE(before.out.find("2 of the day, 1 in the run the listing shows; 4 findings"), std::string::npos)
      << before.out;
}

// dump and users stream: memory does not grow with the file.
TEST(BbsFile, DumpStreamsAMillionRecords) {
  if (under_checker() || emulated()) GTEST_SKIP() << "peak RSS: a checker's or an emulator's memory would be measured";
  TempDir d;
  Msg m;
  m.date = 1766482200;
  m.title = "A title of some length, for the table";
  std::string block = dirmes(0, {});
  const std::string one = record(m);
  for (int i = 0; i < 10000; ++i) block += one;
  {
    std::ofstream f(d / "DIRMES.SYS", std::ios::binary);
    f << block;
    block.erase(0, 194);
    for (int i = 1; i < 100; ++i) f << block;
  }
  ASSERT_EQ(fs::file_size(d / "DIRMES.SYS"), uintmax_t(194) * 1'000'001);
  for (const char* form : {"--tsv", "--"}) {
    Result r = run_program(RSS_BINARY, d.path, {d / "rss", BBSFILE_BINARY, "dump", form, "DIRMES.SYS"}, "UTC0");
    EXPECT_EQ(r.status, 0);
    long kib = std::stol(d.read("rss"));
    std::cout << "bbsfile dump " << form << " of 1,000,000 records: peak RSS " << kib << " KiB, " << r.out.size()
              << " bytes out\n";
    EXPECT_LE(kib, 32 * 1024);
    if (std::string(form) == "--tsv") d.write("all.tsv", r.out);
  }
  // make reads the table back a row at a time, in two passes: its memory does
  // not grow with the table either, and it makes the same bytes again.
  Result r =
      run_program(RSS_BINARY, d.path, {d / "rss", BBSFILE_BINARY, "make", "again", "--messages", "all.tsv"}, "UTC0");
  ASSERT_EQ(r.status, 0) << r.err;
  long kib = std::stol(d.read("rss"));
  std::cout << "bbsfile make of 1,000,000 rows: peak RSS " << kib << " KiB\n";
  EXPECT_LE(kib, 32 * 1024);
  EXPECT_EQ(std::system(("cmp -s '" + (d / "DIRMES.SYS") + "' '" + (d / "again/DIRMES.SYS") + "'").c_str()), 0);
}

// The BBS writes while the sysop looks: a record that is wider in dump's
// second pass than it was in the first is printed whole, never an abort.
TEST(BbsFile, DumpPrintsARecordThatWidenedBetweenItsPasses) {
  if (!strace::usable()) GTEST_SKIP() << "needs strace and the plain program";
  TempDir d;
  Msg m;
  m.date = 1766482200;
  m.title = "short";
  d.write("DIRMES.SYS", dirmes(3, {m, m, m}));
  // The first pass is read; the read of the header record, between the passes, waits.
  strace::Options o = {.paths = {"DIRMES.SYS"}, .calls = "pread64", .log = d / "probe"};
  strace::run(d.path, "UTC0", o, BBSFILE_BINARY, {"dump", "DIRMES.SYS"});
  const int header = strace::nth_call(d / "probe", "pread64", ", " + std::to_string(files::kRecordSize) + ", 0)");
  ASSERT_GT(header, 1) << "the header record is read after the first pass";
  o.log = d / "trace";
  o.injects = {"pread64:delay_enter=1500000:when=" + std::to_string(header)};
  pid_t pid = strace::start(d.path, "UTC0", o, BBSFILE_BINARY, {"dump", "DIRMES.SYS"}, d / "out");
  EXPECT_TRUE(strace::wait_for_entry(d / "trace", "pread64", header)) << "dump never read the header record";
  m.title = std::string(60, 'W');
  {
    std::fstream f(d / "DIRMES.SYS", std::ios::in | std::ios::out | std::ios::binary);
    f << dirmes(3, {m, m, m});
  }
  EXPECT_EQ(strace::finish(pid), 0) << "no abort";
  EXPECT_NE(d.read("out").find(std::string(60, 'W')), std::string::npos) << d.read("out");
}

// make looks its files up in DIR as list does, after a look at DIR itself,
// and looks at DIR again before it makes it where missing: a failure of either
// look (EIO here) is no sign that DIR is missing, so nothing is written.
TEST(BbsFile, MakeTakesAFailedLookAtItsDirectoryForNoAbsence) {
  if (!strace::usable()) GTEST_SKIP() << "needs strace and the plain program";
  struct Case {
    std::vector<std::string> files;  // the tree before, below bbs/
    bool last_look;                  // the look just before DIR is made where missing, else the first
  } cases[] = {
      {{"bbs/dirmes.sys", "bbs/inf.sys"}, false},
      {{"bbs/other"}, true},
  };
  const std::vector<std::string> args = {"make", "bbs", "--messages", "m.tsv"};
  for (const Case& c : cases) {
    auto bbs = [&c](const TempDir& d) {
      for (const std::string& f : c.files) d.write(f, "the sysop's");
      d.write("m.tsv", "number\tdate\n1\tnow\n");
    };
    // Which look at DIR by its name, in a run that fails no call.
    TempDir probe;
    bbs(probe);
    strace::Options o = {.paths = {"bbs"}, .calls = "newfstatat", .log = probe / "probe"};
    strace::run(probe.path, "UTC0", o, BBSFILE_BINARY, args);
    const int look = strace::nth_call(probe / "probe", "newfstatat", "AT_FDCWD, \"bbs\"", c.last_look);
    ASSERT_GT(look, 0);
    TempDir d;
    bbs(d);
    const std::vector<std::string> before = d.tree();
    o.log = "/dev/null";
    o.injects = {"newfstatat:error=EIO:when=" + std::to_string(look)};
    Result r = strace::run(d.path, "UTC0", o, BBSFILE_BINARY, args);
    EXPECT_EQ(r.status, 1) << look;
    EXPECT_EQ(d.tree(), before) << look << ": nothing written";
    EXPECT_EQ(d.read(c.files[0]), "the sysop's");
    EXPECT_NE(r.err.find(": Input/output error\n"), std::string::npos) << r.err;
    if (c.last_look) {
      EXPECT_NE(r.err.find("\nbbsfile: bbs: Input/output error\n"), std::string::npos) << r.err;
    }
  }
}

// Times that cannot be stored as given are refused with the line, the field
// and why: no overflow, no time a daylight-saving change skips, no leap
// second, no offset that no time zone has.
TEST(BbsFile, MakeRefusesTimesThatDoNotExist) {
  if (!fs::exists("/usr/share/zoneinfo/Europe/Amsterdam")) GTEST_SKIP() << "needs tzdata";
  const std::string head = "type\tnumber\tdate\n";
  struct Case {
    std::string date;
    std::string says;
  } cases[] = {
      {"+2147483647d 10:00", "is too far from today"},
      {"-100001d 10:00", "is too far from today"},
      {"+2147483647y 10:00", "is too far from today"},
      {"2026-03-29 02:30", "does not exist in the local time zone"},
      {"today 24:00", "is no time"},
      {"2026-01-01 23:59:60", "is no time"},
      {"2026-01-01 10:00+9999", "has an offset past 15 hours"},
      {"2026-01-01 10:00+1600", "has an offset past 15 hours"},
      {"2026-01-01 10:00+0160", "has an offset past 15 hours"},
  };
  for (const Case& c : cases) {
    TempDir d;
    d.write("m.tsv", head + "B\t1\t" + c.date + "\n");
    Result r = run_bbsfile(d, {"make", "out", "--messages", "m.tsv"}, "Europe/Amsterdam");
    EXPECT_EQ(r.status, 1) << c.date;
    EXPECT_NE(r.err.find("line 2, field date: \"" + c.date + "\" " + c.says), std::string::npos) << r.err;
    EXPECT_FALSE(d.exists("out")) << c.date;
  }
  TempDir d;
  d.write("m.tsv", head + "B\t1\t2026-03-29 03:30\nB\t2\t2026-10-25 02:30\nB\t3\t2026-01-01 10:00+1400\n");
  EXPECT_EQ(run_bbsfile(d, {"make", "out", "--messages", "m.tsv"}, "Europe/Amsterdam").status, 0) << "times that exist";
}

// make takes back everything dump writes: texts that fill their field, and
// the offsets of old local times, which have seconds (1930 in Amsterdam).
TEST(BbsFile, DumpThenMakeIsExactForFullFieldsAndOldOffsets) {
  if (!fs::exists("/usr/share/zoneinfo/Europe/Amsterdam")) GTEST_SKIP() << "needs tzdata";
  TempDir d;
  Msg m;
  m.type = 'B';
  m.date = -1262304000;  // 1930-01-01 00:00 UTC, +00:19:32 in Amsterdam then
  m.route = std::string(41, 'R');
  m.exped = "PA3XYZA";
  m.to = "PD2JANB";
  m.title = std::string(61, 'T');
  m.free = std::string(16, 'F');
  d.write("DIRMES.SYS", dirmes(7, {m}));
  Result dumped = run_bbsfile(d, {"dump", "--tsv", "DIRMES.SYS"}, "Europe/Amsterdam");
  ASSERT_EQ(dumped.status, 0);
  EXPECT_NE(dumped.out.find("+001932"), std::string::npos) << dumped.out;
  d.write("m.tsv", dumped.out);
  Result made = run_bbsfile(d, {"make", "again", "--messages", "m.tsv"}, "Europe/Amsterdam");
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(d.read("again/DIRMES.SYS"), d.read("DIRMES.SYS"));
}

// make --force keeps what it replaces as the BBS had it: its mode and, when
// run as root, its owner and group. DIR is made when missing, one level.
TEST(BbsFile, MakeKeepsTheModeAndOwnerOfWhatItReplaces) {
  TempDir d;
  d.write("m.tsv", "type\tnumber\tdate\nB\t1\tnow\n");
  d.write("u.tsv", "name\nJan\n");
  EXPECT_EQ(run_bbsfile(d, {"make", "bbs", "--messages", "m.tsv", "--users", "u.tsv"}).status, 0) << "bbs is made";
  Result deeper = run_bbsfile(d, {"make", "no/such", "--messages", "m.tsv"});
  EXPECT_EQ(deeper.status, 1);
  EXPECT_EQ(deeper.err, "bbsfile: no/such: No such file or directory\n");
  ASSERT_EQ(chmod((d / "bbs/DIRMES.SYS").c_str(), 0660), 0);
  ASSERT_EQ(chmod((d / "bbs/INF.SYS").c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((d / "bbs/DIRMES.SYS").c_str(), 1234, 2345), 0);
    ASSERT_EQ(chown((d / "bbs/INF.SYS").c_str(), 1234, 2345), 0);
  }
  ASSERT_EQ(run_bbsfile(d, {"make", "bbs", "--force", "--messages", "m.tsv", "--users", "u.tsv"}).status, 0);
  struct stat dirmes_st, inf_st;
  ASSERT_EQ(stat((d / "bbs/DIRMES.SYS").c_str(), &dirmes_st), 0);
  ASSERT_EQ(stat((d / "bbs/INF.SYS").c_str(), &inf_st), 0);
  EXPECT_EQ(dirmes_st.st_mode & 07777, 0660u);
  EXPECT_EQ(inf_st.st_mode & 07777, 0640u);
  if (root) {
    EXPECT_EQ(dirmes_st.st_uid, 1234u);
    EXPECT_EQ(dirmes_st.st_gid, 2345u);
    EXPECT_EQ(inf_st.st_uid, 1234u);
  }
}

// bbsfile groups shows a user's groups and changes them as list changes the
// file: the number line kept, a missing file made with 000000, a group one
// word of at most 6 characters, and a file that is not a user list file left.
TEST(BbsFile, GroupsShowsAndChangesAUsersGroups) {
  TempDir d;
  fs::create_directory(d / "lists");
  struct Step {
    std::vector<std::string> args;
    int status;
    std::string out;   // standard output
    std::string file;  // lists/PA3XYZ afterwards
    std::string err;   // what standard error holds, when it matters
  } steps[] = {
      {{"groups", "lists", "PA3XYZ"}, 1, "", "", "bbsfile: lists/PA3XYZ: no such user list file\n"},
      {{"groups", "lists", "PA3XYZ", "--remove", "WX"},
       1,
       "",
       "",
       "bbsfile: lists/PA3XYZ: no such user list file; nothing removed, nothing created\n"},
      {{"groups", "lists", "pa3xyz", "--add", "news", "WX"}, 0, "NEWS\nWX\n", "000000\r\nNEWS\r\nWX\r\n", ""},
      {{"groups", "--add", "lists", "PA3XYZ", "wx", "DX"},
       2,
       "",
       "000000\r\nNEWS\r\nWX\r\n",
       "bbsfile groups: --add must follow LISTDIR and CALL"},
      {{"groups", "lists", "PA3XYZ", "wx", "--add", "DX"}, 0, "NEWS\nWX\nDX\n", "000000\r\nNEWS\r\nWX\r\nDX\r\n", ""},
      {{"groups", "lists", "PA3XYZ", "--remove", "news"}, 0, "WX\nDX\n", "000000\r\nWX\r\nDX\r\n", ""},
      {{"groups", "lists", "PA3XYZ"}, 0, "WX\nDX\n", "000000\r\nWX\r\nDX\r\n", ""},
      {{"groups", "lists", "PA3XYZ", "--add", "SIXSIX"}, 0, "WX\nDX\nSIXSIX\n", "000000\r\nWX\r\nDX\r\nSIXSIX\r\n", ""},
      {{"groups", "lists", "PA3XYZ", "--remove", "sixsix"}, 0, "WX\nDX\n", "000000\r\nWX\r\nDX\r\n", ""},
      {{"groups", "lists", "PA3XYZ", "--add", "TOOLONG"}, 2, "", "000000\r\nWX\r\nDX\r\n", ""},
      {{"groups", "lists", "PA3XYZ", "--add", "A B"}, 2, "", "000000\r\nWX\r\nDX\r\n", ""},
      {{"groups", "lists", "../etc", "--add", "X"}, 2, "", "000000\r\nWX\r\nDX\r\n", ""},
      {{"groups", "lists", "PA3XYZ", "--add", "X", "--remove"}, 2, "", "000000\r\nWX\r\nDX\r\n", ""},
      {{"groups", "lists", "PA3XYZ", "--add"}, 2, "", "000000\r\nWX\r\nDX\r\n", ""},
      {{"groups", "lists", "PA3XYZ", "--add", "\u00e9t\u00e9"},
       2,
       "",
       "000000\r\nWX\r\nDX\r\n",
       "bbsfile groups: group '\u00e9t\u00e9' is not printable ASCII; --add takes letters A-Z, digits and signs "
       "only\n"},
      {{"groups", "lists", "PA3XYZ", "--add", "A\x1B"}, 2, "", "000000\r\nWX\r\nDX\r\n", "is not printable ASCII"},
      {{"groups", "lists", "PA3XYZ", "--add", "\xDB"}, 2, "", "000000\r\nWX\r\nDX\r\n", "is not printable ASCII"},
      {{"groups", "lists", "PA3XYZ-1", "--add", "EU"}, 0, "WX\nDX\nEU\n", "000000\r\nWX\r\nDX\r\nEU\r\n", ""},
      {{"groups", "lists", "pa3xyz-12", "--remove", "eu"}, 0, "WX\nDX\n", "000000\r\nWX\r\nDX\r\n", ""},
      {{"groups", "lists", "PA3XYZ", "--remove", "eu", "wx"},
       0,
       "DX\n",
       "000000\r\nDX\r\n",
       "bbsfile: lists/PA3XYZ: note: no group 'eu' to remove\n"},
  };
  for (const Step& s : steps) {
    Result r = run_bbsfile(d, s.args);
    std::string what;
    for (const std::string& a : s.args) what += a + " ";
    EXPECT_EQ(r.status, s.status) << what << r.err;
    EXPECT_EQ(r.out, s.out) << what;
    EXPECT_EQ(d.read("lists/PA3XYZ"), s.file) << what;
    if (!s.err.empty()) {
      EXPECT_NE(r.err.find(s.err), std::string::npos) << what << r.err;
    }
    if (s.status == 1) {
      EXPECT_FALSE(d.exists("lists/PA3XYZ")) << what;
    }
  }
  // A call by list's rule: one that starts with "-" is refused even after "--"; a "-" inside is kept.
  for (std::string call : {"-RF", "--help", "--------", "-", "../etc", "ABCDEFGHIJ"}) {
    Result r = run_bbsfile(d, {"groups", "--", "lists", call});
    EXPECT_EQ(r.status, 2) << call;
    EXPECT_EQ(r.err, "bbsfile groups: '" + call +
                         "' is no call (1 to 9 letters, digits or '-', starting with a letter or a digit)\n"
                         "Try 'bbsfile --help'.\n")
        << call;
  }
  // The call is what list takes from its first argument: an SSID, the text after the last "-", is cut.
  for (const auto& [given, call] : std::vector<std::pair<std::string, std::string>>{
           {"PA3-AB-1", "PA3-AB"}, {"9--------", "9-------"}, {"pa1ann-1", "PA1ANN"}, {"PE1NEW", "PE1NEW"}}) {
    Result r = run_bbsfile(d, {"groups", "lists", given, "--add", "X"});
    EXPECT_EQ(r.status, 0) << given << r.err;
    EXPECT_EQ(d.read("lists/" + call), "000000\r\nX\r\n") << given;
  }
  EXPECT_EQ(d.tree(), (std::vector<std::string>{"lists", "lists/9-------", "lists/PA1ANN", "lists/PA3-AB",
                                                "lists/PA3XYZ", "lists/PE1NEW"}));
  // Groups are shown as dump shows texts: a control byte written by hand never reaches the terminal.
  d.write("lists/PA3XYZ", "000012\r\n\x1B]0;x\x07\r\nWX\r\n");
  EXPECT_EQ(run_bbsfile(d, {"groups", "lists", "PA3XYZ"}).out, "\\x1B]0;X\\x07\nWX\n");
  // The number line is kept; a file whose first line holds no number is left.
  d.write("lists/PA3XYZ", "012345\r\nNEWS\r\n");
  EXPECT_EQ(run_bbsfile(d, {"groups", "lists", "PA3XYZ", "--add", "WX"}).status, 0);
  EXPECT_EQ(d.read("lists/PA3XYZ"), "012345\r\nNEWS\r\nWX\r\n");
  d.write("lists/PA3XYZ", "the sysop's notes\r\n");
  Result notes = run_bbsfile(d, {"groups", "lists", "PA3XYZ", "--add", "WX"});
  EXPECT_EQ(notes.status, 1);
  EXPECT_NE(notes.err.find("holds no number"), std::string::npos) << notes.err;
  EXPECT_EQ(d.read("lists/PA3XYZ"), "the sysop's notes\r\n");
}

// groups LISTDIR lists every user list file, one line each and sorted by
// call, as list would read it; what is no user list file is left out.
TEST(BbsFile, GroupsListsEveryUserListFile) {
  TempDir d;
  d.write("lists/PA3XYZ", "012345\r\nNEWS\r\nwx\r\n");
  d.write("lists/pd2jan", "000001\r\n");  // list reads it for PD2JAN
  d.write("lists/ESC", "3\r\n\x1B[2J\r\n");
  d.write("lists/PE1ABC", "the sysop's notes\r\n");  // no number line
  d.write("lists/PE1DEF", "notes\r\n");
  d.write("lists/.PA3XYZ.list-tmp", "000009\r\n");  // a run's temporary
  d.write("lists/-RF", "000001\r\n");               // no call by list's rule
  d.write("lists/x.bak", "000001\r\n");
  d.write("lists/TOOLONGCALL", "000001\r\n");
  fs::create_directories(d / "lists/PA0DIR");
  Result r = run_bbsfile(d, {"groups", "lists"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "ESC     3      \\x1B[2J\n"
            "PA3XYZ  12345  NEWS WX\n"
            "PD2JAN  1\n");
  EXPECT_EQ(r.err, "bbsfile: note: 2 files in lists left out: the first line holds no number, so no user list file\n");
  fs::create_directories(d / "empty");
  Result none = run_bbsfile(d, {"groups", "empty"});
  EXPECT_EQ(none.status, 0);
  EXPECT_EQ(none.out + none.err, "");
  Result missing = run_bbsfile(d, {"groups", "missing"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "bbsfile: missing: No such file or directory\n");
  Result usage = run_bbsfile(d, {"groups", "lists", "--add"});
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(usage.err, "bbsfile groups: missing call\nTry 'bbsfile --help'.\n");
}
