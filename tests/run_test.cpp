// The run driver end to end: arguments, LIST.CFG, the list directory, the
// order of the start-up loading and the exit status.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "dos/console.h"
#include "files/message_dir.h"
#include "fixture.h"
#include "list/config.h"
#include "output_forms.h"

using namespace fixture;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// A personal message of today for someone else: listed in ReadALL mode only.
Msg other_mail(const Clock& c) {
  Msg m = mail_of_today(c);
  m.number = 7;
  m.to = "PA0ZZZ";
  return m;
}

}  // namespace

TEST(Arguments, FewerThanFourGiveTheBannerAndTouchNothing) {
  Bbs bbs;
  auto before = bbs.dir.tree();
  for (auto args : std::vector<std::vector<std::string>>{{}, {"PA3XYZ-1"}, {"PA3XYZ-1", "x", "0"}}) {
    Result r = run_list(bbs.dir.path, args, bbs.clock.tz);
    EXPECT_EQ(r.out, kBannerBytes);
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(bbs.dir.tree(), before);
}

TEST(Arguments, FourStartARunAndMoreChangeNothing) {
  Bbs bbs;
  bbs.messages(0, {});
  Result four = bbs.run();
  EXPECT_EQ(four.out, dos_text(closing(0, 0, "Jan de Vries")));
  EXPECT_EQ(four.status, 0);
  Result six = run_list(bbs.dir.path, {"PA3XYZ-1", "x", "0", "0", "256", "extra"}, bbs.clock.tz);
  EXPECT_EQ(six.out, four.out);
}

TEST(Arguments, FlagBit8TurnsReadAllOn) {
  Bbs bbs;
  Msg m = other_mail(bbs.clock);
  bbs.messages(0, {m});
  const std::string listed = dos_text(head("*") + row(m, bbs.clock.key) + closing(1, 0));
  const std::string not_listed = dos_text(closing(0, 0, "Jan de Vries"));
  struct Case {
    const char* flags;
    bool read_all;
  } cases[] = {{"256", true},        {"768", true},   {"-1", true},    {" \t+256 and text", true},
               {"4294967552", true}, {"\r256", true}, {"\v256", true}, {"\f256", true},
               {"\n256", true},      {"255", false},  {"512", false},  {"text", false},
               {"", false}};
  for (const Case& c : cases) EXPECT_EQ(bbs.run("PA3XYZ-1", c.flags).out, c.read_all ? listed : not_listed) << c.flags;
}

TEST(Arguments, TheCallIsCutAtTheLastHyphenAndUpperCased) {
  Bbs bbs;
  Msg m;
  m.type = 'P';
  m.to = "PA3-AB";
  m.date = bbs.clock.at(0);
  bbs.messages(0, {m});
  const std::string listed = dos_text(head("*") + row(m, bbs.clock.key) + closing(1, 0));
  EXPECT_EQ(bbs.run("pa3-ab-1").out, listed);
  EXPECT_EQ(bbs.run("PA3-AB-").out, listed);
  EXPECT_EQ(bbs.run("pa3-ab").out, dos_text(closing(0, 0, "Jan de Vries")));  // the call is PA3
  EXPECT_EQ(bbs.run("pa3-ab-x-1").out, dos_text(closing(0, 0, "Jan de Vries")));
}

// A "-" inside or at the end of a call keeps it valid: it names its own user list file.
TEST(Arguments, CallsWithAHyphenAfterTheirFirstCharacterAreAccepted) {
  struct Case {
    std::string argument;
    std::string file;  // the user list file the run writes
  } cases[] = {
      {"PA3-AB-1", "PA3-AB"}, {"p--------1", "P-------"}, {"9-----X-1", "9-----X"},
      {"A--1", "A-"},         {"PA3XYZ--1", "PA3XYZ-"},   {"A-B-C-D-E-1", "A-B-C-D-E"},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.messages(5, {});
    Result r = bbs.run(c.argument);
    EXPECT_EQ(r.out, dos_text(closing(0, 0, "Jan de Vries"))) << c.argument;
    EXPECT_EQ(bbs.dir.read("LISTS/" + c.file), "000005\r\n") << c.argument;
  }
}

TEST(Arguments, CallsWithTheDigitsZeroToNineAreAccepted) {
  Bbs bbs;
  std::vector<Msg> msgs;
  for (const char* to : {"PA0ABC", "PD9XYZ", "PE1234"}) {
    Msg m;
    m.type = 'P';
    m.number = int32_t(msgs.size()) + 1;
    m.to = to;
    m.date = bbs.clock.at(-1);
    msgs.push_back(m);
  }
  bbs.messages(0, msgs);
  EXPECT_EQ(bbs.run("PA0ABC-1").out, dos_text(head("*") + row(msgs[0], bbs.clock.key) + closing(1, 0)));
  EXPECT_EQ(bbs.run("pd9xyz-2").out, dos_text(head("*") + row(msgs[1], bbs.clock.key) + closing(1, 0)));
  EXPECT_EQ(bbs.run("PE1234-9").out, dos_text(head("*") + row(msgs[2], bbs.clock.key) + closing(1, 0)));
}

TEST(Arguments, ACallThatCannotNameAFileIsRefusedBeforeAnythingButListCfgIsRead) {
  Bbs bbs;
  bbs.messages(0, {});
  auto before = bbs.dir.tree();
  const std::string refused = error(
      "The call (the text before the last '-') must be 1 to 9 letters, digits or '-', starting with a letter or a "
      "digit.");
  // A call that starts with "-" would leave a file named like an option in
  // the list directory ("--help" is the call "-", "-RF-1" the call "-RF").
  for (std::string call : {"-1", "", "ABCDEFGHIJ-1", "..-1", "PA3/X-1", "PA3\\X-1", "C:X-1", "PA3 X-1", "\x81X-1",
                           "PA3.X-1", "PA3\tX-1", "--help", "-RF-1", "---------1", "-PA3XYZ-1", "--1", "-9-1"}) {
    Result r = bbs.run(call);
    EXPECT_EQ(r.out, refused) << call;
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(bbs.dir.tree(), before);
  // Refused once LIST.CFG is read: its absence is reported first.
  fs::remove(bbs.dir / "LIST.CFG");
  EXPECT_EQ(bbs.run("../X-1").out, error("File 'LIST.CFG' not found."));
  // A call of nine characters is whole; one without a hyphen is the argument.
  EXPECT_EQ(bbs.run("ABCDEFGHI").out, error("File 'LIST.CFG' not found."));
}

TEST(Config, MissingOrDirectoryListCfgEndsTheRun) {
  Bbs bbs;
  bbs.messages(0, {});
  fs::remove(bbs.dir / "LIST.CFG");
  auto before = bbs.dir.tree();
  Result r = bbs.run();
  EXPECT_EQ(r.out, error("File 'LIST.CFG' not found."));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bbs.dir.tree(), before);
  fs::create_directory(bbs.dir / "LIST.CFG");
  EXPECT_EQ(bbs.run().out, error("File 'LIST.CFG' not found."));
}

TEST(Config, KeysValuesAndLines) {
  // What the run reports shows which values were taken: an uncreatable list
  // directory, or the path of a missing message directory.
  const std::string l254 = "#" + std::string(253, 'x');
  struct Case {
    std::string cfg;
    std::string out;
  } cases[] = {
      {"listdir: nope\\a\nsystemdir: sys\n", error("Couldn't create Dir 'NOPE\\A'.")},
      {"LISTDIR: .\nsystemdir: s1\n", error("File 'S1\\DIRMES.SYS' not found.")},
      {"LISTDIR: .\nSYSTEMD s1\n", error("File 'S1\\DIRMES.SYS' not found.")},
      {"LISTDIR: .\nSYSTEMDXYZ: s1 more words\n", error("File 'S1\\DIRMES.SYS' not found.")},
      {"LISTDIR .\nSYSTEMDIR: s\n", error("Couldn't create Dir ''.")},
      {"SYSTEMDIR: s\n", error("Couldn't create Dir ''.")},
      {"#LISTDIR: nope\\a\nLISTDIR: .\nSYSTEMDIR: s\n", error("File 'S\\DIRMES.SYS' not found.")},
      {" #LISTDIR: nope\\a\nLISTDIR: .\nSYSTEMDIR: s\n", error("File 'S\\DIRMES.SYS' not found.")},
      {"LISTDIR: .\nSYSTEMDIR: a\nSYSTEMDIR: b\n", error("File 'B\\DIRMES.SYS' not found.")},
      {"LISTDIR: .\nSYSTEMDIR: a\nSYSTEMDIR:\n", error("File 'A\\DIRMES.SYS' not found.")},
      {"LISTDIR: .\nSYSTEMDIR:b\n", error("File '\\DIRMES.SYS' not found.")},
      {"LISTDIR: .\nSYSTEMDIR: a\n \t \n\n", error("File 'A\\DIRMES.SYS' not found.")},
      {"LISTDIR: .\r\nSYSTEMDIR: c\x1A\nSYSTEMDIR: d\n", error("File 'C\\DIRMES.SYS' not found.")},
      // A comment is a comment to its end, however long.
      {"LISTDIR: .\n" + l254 + "SYSTEMDIR: s2\n", error("File '\\DIRMES.SYS' not found.")},
      {"LISTDIR: .\n" + l254 + std::string(600, 'y') + " LISTDIR: old\nSYSTEMDIR: s3\n",
       error("File 'S3\\DIRMES.SYS' not found.")},
      {"LISTDIR: .\nSYSTEMDIR: \x81"
       "a\n",
       error("File '\x81"
             "A\\DIRMES.SYS' not found.")},
      {"LISTDIR: .\nSYSTEMDIR: a\0b\nSYSTEMDIR:\0 c\n"s, error("File 'A\\DIRMES.SYS' not found.")},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.dir.write("LIST.CFG", c.cfg);
    Result r = bbs.run();
    EXPECT_EQ(r.out, c.out) << c.cfg;
    EXPECT_EQ(r.status, 0);
  }
}

// CHARSET: converts everything the program writes, after LIST.CFG is read.
TEST(Config, CharsetForTerminalsWithoutCodePage437) {
  // The bytes of code page 437 that the listing below holds, in ASCII.
  const auto ascii = [](std::string s) {
    for (char& c : s) {
      switch (static_cast<unsigned char>(c)) {
        case 0xC4: c = '-'; break;
        case 0xC2:
        case 0xC5: c = '+'; break;
        case 0xB3: c = '|'; break;
        case 0xFE: c = '*'; break;
        case 0x82: c = 'e'; break;
        case 0x87: c = 'c'; break;
      }
    }
    return s;
  };
  const auto utf8 = [](const std::string& s) {
    TempDir d;
    d.write("text", s);
    return run_program("/usr/bin/iconv", d.path, {"-f", "CP437", "-t", "UTF-8", "text"}, "UTC0").out;
  };
  struct Case {
    std::string line;
    char form;  // 'c' code page 437, 'u' UTF-8, 'a' ASCII, 'e' the error
  } cases[] = {
      {"", 'c'},
      {"CHARSET: cp437\n", 'c'},
      {"charset: utf-8 and more\n", 'u'},
      {"CHARSET: UTF-8\nCHARSET: ASCII\n", 'a'},
      {"CHARSET:\n", 'c'},
      {"CHARSET: latin1\n", 'e'},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.dir.write("LIST.CFG", "LISTDIR: LISTS\r\nSYSTEMDIR: BBS\r\n" + c.line);
    Msg m;
    m.to = "PA3XYZ";
    m.route = "Fran\x87";
    m.title = "Caf\x82 \x82t\x82";
    m.date = bbs.clock.at(-1);
    bbs.messages(9, {m});
    if (c.form == 'e') {
      EXPECT_EQ(bbs.run().out, error("CHARSET: in 'LIST.CFG' must be CP437, UTF-8 or ASCII."));
      EXPECT_FALSE(bbs.dir.exists("LISTS")) << "nothing is created";
      continue;
    }
    bbs.dir.write("LISTS/PA3XYZ", "000001\r\nFRAN\x87\r\n");
    chmod((bbs.dir / "LISTS/PA3XYZ").c_str(), 0444);
    const std::string cp437 = dos_text(head(" FRAN\x87") + row(m, bbs.clock.key) + closing(1, 1)) +
                              error("Could'n create file 'LISTS\\PA3XYZ'.") + "\a";
    std::string expected = c.form == 'u' ? utf8(cp437) : c.form == 'a' ? ascii(cp437) : cp437;
    EXPECT_EQ(bbs.run().out, expected) << c.line;
    // The user list file keeps its bytes.
    chmod((bbs.dir / "LISTS/PA3XYZ").c_str(), 0644);
    bbs.run();
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000009\r\nFRAN\x87\r\n") << c.line;
  }
}

// HEADINGS: chooses the language of the headings and the closing lines, each
// as the tests' own table spells it; NL, the default, is the listing without
// the line, byte for byte.
TEST(Config, HeadingsInEachLanguage) {
  // The English heading line, in the words of the README.
  EXPECT_EQ(heading_line(kLanguages[1]),
            "Rec#  \xB3TSLD\xB3"
            "Bytes\xB3To    \xB3"
            "BBS   \xB3"
            "From  \xB3"
            "Date  \xB3Subject");
  // Every value the key takes has its texts in the tests' table.
  const auto key = std::find_if(list::kConfigKeys.begin(), list::kConfigKeys.end(),
                                [](const list::ConfigKey& k) { return k.name == "HEADINGS:"; });
  ASSERT_NE(key, list::kConfigKeys.end());
  for (std::string_view value : key->choices) {
    if (value.empty()) continue;
    EXPECT_TRUE(
        std::any_of(std::begin(kLanguages), std::end(kLanguages), [&](const Language& l) { return l.value == value; }))
        << value << " has no texts in tests/fixture.h";
  }
  struct Case {
    std::string lines;  // LIST.CFG's lines of the key
    const Language* language;
  };
  std::vector<Case> cases = {
      {"", &kDutch}, {"headings: en\r\n", &kLanguages[1]}, {"HEADINGS: EN\r\nHEADINGS: NL\r\n", &kDutch}};
  for (const Language& l : kLanguages) cases.push_back({"HEADINGS: "s + l.value + "\r\n", &l});
  for (const Case& k : cases) {
    const Language& l = *k.language;
    const Clock c = noon_clock();
    Msg news = bulletin(12, c.at(-2)), mail = mail_of_today(c);
    news.route = "NEWS.EU";
    const std::string rows = row(news, c.key) + row(mail, c.key);
    const std::string with_groups = "000012\r\nNEWS\r\n";
    struct Run {
      const char* what;
      std::vector<Msg> msgs;
      std::string user_list;  // empty: no file
      const char* flags;
      std::string out;
    } runs[] = {
        {"no messages", {}, "", "0", closing(0, 0, "Jan de Vries", l)},
        {"no messages, with groups", {}, with_groups, "0", closing(0, 1, "Jan de Vries", l)},
        {"rows, no groups", {mail, news}, "", "0", head("*", l) + rows + closing(2, 0, "", l)},
        {"rows, with groups", {mail, news}, with_groups, "0", head(" NEWS", l) + rows + closing(2, 1, "", l)},
        {"ReadALL", {mail, news}, with_groups, "256", head("(ReadALL-Mode)", l) + rows + closing(2, 1, "", l)},
    };
    for (const Run& r : runs) {
      Bbs bbs;
      bbs.clock = c;
      bbs.dir.write("LIST.CFG", "LISTDIR: LISTS\r\nSYSTEMDIR: BBS\r\n" + k.lines);
      bbs.messages(12, r.msgs);
      if (!r.user_list.empty()) bbs.dir.write("LISTS/PA3XYZ", r.user_list);
      EXPECT_EQ(bbs.run("PA3XYZ-1", r.flags).out, dos_text(r.out)) << r.what << ", " << k.lines;
    }
  }
}

// Under LIST_TELNET (the TCP front sets it) standard output is a telnet
// connection: each 0xFF (cp437's no-break space, telnet's IAC) is sent twice
// on every path, in code page 437; UTF-8 and ASCII hold none to double. Set
// but empty, it is not set. On every target.
TEST(Output, EachIacIsDoubledOnATelnetConnection) {
  const auto doubled = [](const std::string& s) {
    std::string d;
    for (char c : s) d += c == '\xFF' ? "\xFF\xFF"s : std::string(1, c);
    return d;
  };
  const auto telnet = [] { setenv("LIST_TELNET", "1", 1); };
  // Each setting writes its BBS and answers what list writes without the variable, in code page 437.
  struct Case {
    const char* what;
    std::string (*make)(Bbs& bbs);
  } cases[] = {
      {"rows, and the user list file's error",
       [](Bbs& bbs) {
         bbs.dir.write("LIST.CFG", "LISTDIR: L\xFF\r\nSYSTEMDIR: BBS\r\n");
         std::vector<Msg> msgs(3, bulletin(1, bbs.clock.at(-1)));
         msgs[0].title =
             "\xFF"
             "at the start";
         msgs[1].title = "at the end \xFF";
         msgs[2].title =
             "\xFF\xFA"
             " then \xFF\xFF\xFA and on";
         bbs.messages(9, msgs);
         bbs.dir.write("L\xFF/PA3XYZ", "000001\r\nALL\r\n");
         chmod((bbs.dir / "L\xFF/PA3XYZ").c_str(), 0444);
         std::string rows;
         for (auto m = msgs.rbegin(); m != msgs.rend(); ++m) rows += row(*m, bbs.clock.key);  // the last first
         return dos_text(head(" ALL") + rows + closing(3, 1)) + error("Could'n create file 'L\xFF\\PA3XYZ'.") + "\a";
       }},
      {"the closing line's name",
       [](Bbs& bbs) {
         bbs.dir.write("BBS/INF.SYS", inf({"Jan\xFF"
                                           "de Vries\xFF"}));
         bbs.messages(0, {});
         return dos_text(closing(0, 0,
                                 "Jan\xFF"
                                 "de Vries\xFF"));
       }},
      {"an error that ends the run",
       [](Bbs& bbs) {
         bbs.dir.write("LIST.CFG",
                       "LISTDIR: LISTS\r\nSYSTEMDIR: \xFF"
                       "BBS\xFF\r\n");
         return error(
             "File '\xFF"
             "BBS\xFF\\DIRMES.SYS' not found.");
       }},
  };
  for (const Case& c : cases) {
    for (const char* charset : {"", "CHARSET: UTF-8\r\n", "CHARSET: ASCII\r\n"}) {
      Bbs plain, over_telnet, set_empty;
      const std::string cp437 = c.make(plain);
      c.make(over_telnet);
      c.make(set_empty);
      for (Bbs* bbs : {&plain, &over_telnet, &set_empty})
        bbs->dir.write("LIST.CFG", bbs->dir.read("LIST.CFG") + charset);
      Result without = run_list(plain.dir.path, {"PA3XYZ-1", "x", "0", "0"}, plain.clock.tz);
      Result with = run_list(over_telnet.dir.path, {"PA3XYZ-1", "x", "0", "0"}, over_telnet.clock.tz, telnet);
      // Set but empty is not set: nothing is doubled.
      Result empty = run_list(set_empty.dir.path, {"PA3XYZ-1", "x", "0", "0"}, set_empty.clock.tz,
                              [] { setenv("LIST_TELNET", "", 1); });
      EXPECT_EQ(empty.out, without.out) << c.what << ", LIST_TELNET empty, " << charset;
      if (*charset == '\0') {
        EXPECT_EQ(without.out, cp437) << c.what;
        EXPECT_EQ(with.out, doubled(cp437)) << c.what;
      } else {
        EXPECT_EQ(with.out, without.out) << c.what << ", " << charset;
        EXPECT_EQ(without.out.find('\xFF'), std::string::npos) << c.what << ", " << charset;
      }
    }
  }
}

TEST(Config, OverlongValuesAreRefusedBeforeAnythingIsCreated) {
  const std::string s68(68, 'S'), l79(79, 'L');
  struct Case {
    std::string cfg;
    std::string out;
  } cases[] = {
      {"LISTDIR: " + l79 + "\nSYSTEMDIR: " + s68 + "\n", error("File '" + s68 + "\\DIRMES.SYS' not found.")},
      {"LISTDIR: " + l79 + "L\nSYSTEMDIR: s\n", error("LISTDIR: in 'LIST.CFG' is longer than 79 characters.")},
      {"LISTDIR: L\nSYSTEMDIR: " + s68 + "S\n", error("SYSTEMDIR: in 'LIST.CFG' is longer than 68 characters.")},
      {"LISTDIR: " + l79 + "L\nLISTDIR: L\nSYSTEMDIR: s\n", error("File 'S\\DIRMES.SYS' not found.")},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.dir.write("LIST.CFG", c.cfg);
    Result r = bbs.run();
    EXPECT_EQ(r.out, c.out) << c.cfg;
    bool listed_dir_made = bbs.dir.exists(l79) || bbs.dir.exists("L");
    EXPECT_EQ(listed_dir_made, c.out.find("DIRMES") != std::string::npos) << c.cfg;
  }
}

TEST(ListDirectory, CreatedWhenMissingAndFoundInAnyCase) {
  Bbs bbs;
  bbs.messages(0, {});
  bbs.run();
  EXPECT_TRUE(fs::is_directory(bbs.dir / "LISTS"));

  Bbs lower;
  lower.messages(0, {});
  fs::create_directory(lower.dir / "lists");
  lower.run();
  EXPECT_FALSE(lower.dir.exists("LISTS"));
}

TEST(ListDirectory, APlainFileOfItsNamePassesTheTest) {
  Bbs bbs;
  bbs.messages(0, {});
  bbs.dir.write("LISTS", "plain");
  Result r = bbs.run();
  EXPECT_EQ(r.out, dos_text(closing(0, 0, "Jan de Vries")));
  EXPECT_EQ(bbs.dir.read("LISTS"), "plain");
}

TEST(ListDirectory, UncreatableEndsTheRun) {
  Bbs bbs;
  bbs.messages(0, {});
  bbs.dir.write("LIST.CFG", "LISTDIR: NOPE\\LISTS\nSYSTEMDIR: BBS\n");
  auto before = bbs.dir.tree();
  Result r = bbs.run();
  EXPECT_EQ(r.out, error("Couldn't create Dir 'NOPE\\LISTS'."));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(bbs.dir.tree(), before);
}

TEST(MessageDirectory, MissingReadOnlyOrDirectoryIsNotFound) {
  const std::string not_found = error("File 'BBS\\DIRMES.SYS' not found.");
  {
    Bbs bbs;
    Result r = bbs.run();
    EXPECT_EQ(r.out, not_found);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::is_directory(bbs.dir / "LISTS"));  // created before the count, and kept
  }
  {
    Bbs bbs;
    bbs.messages(5, {});
    chmod((bbs.dir / "BBS/DIRMES.SYS").c_str(), 0444);
    EXPECT_EQ(bbs.run().out, not_found);
    EXPECT_FALSE(bbs.dir.exists("LISTS/PA3XYZ"));
  }
  {
    Bbs bbs;
    fs::create_directory(bbs.dir / "BBS/DIRMES.SYS");
    EXPECT_EQ(bbs.run().out, not_found);
  }
}

// Read-only is "no write permission bit at all", as DOS's attribute maps onto
// the mode: a file that anyone may write is not read-only, also for root.
TEST(MessageDirectory, ReadOnlyMeansNoWriteBitAtAll) {
  struct Case {
    mode_t mode;
    bool read_only;
  } cases[] = {{0444, true}, {0400, true}, {0464, false}, {0446, false}, {0644, false}};
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.messages(5, {});
    chmod((bbs.dir / "BBS/DIRMES.SYS").c_str(), c.mode);
    EXPECT_EQ(bbs.run().out,
              c.read_only ? error("File 'BBS\\DIRMES.SYS' not found.") : dos_text(closing(0, 0, "Jan de Vries")))
        << std::oct << c.mode;

    bbs.dir.write("LISTS/PA3XYZ", "000004\r\nNEWS\r\n");
    chmod((bbs.dir / "LISTS/PA3XYZ").c_str(), c.mode);
    chmod((bbs.dir / "BBS/DIRMES.SYS").c_str(), 0644);
    Result r = bbs.run();
    EXPECT_EQ(r.out.find("Could'n create file") != std::string::npos, c.read_only) << std::oct << c.mode;
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), c.read_only ? "000004\r\nNEWS\r\n" : "000005\r\nNEWS\r\n")
        << std::oct << c.mode;
  }
}

TEST(MessageDirectory, FoundThroughAnyLetterCase) {
  Bbs bbs;
  bbs.dir.write("LIST.CFG", "LISTDIR: lists\nSYSTEMDIR: bbs\n");
  fs::rename(bbs.dir / "BBS", bbs.dir / "bbs");
  bbs.dir.write("bbs/dirmes.sys", dirmes(0, {}));
  fs::rename(bbs.dir / "bbs/INF.SYS", bbs.dir / "bbs/inf.sys");
  EXPECT_EQ(bbs.run().out, dos_text(closing(0, 0, "Jan de Vries")));
}

namespace {

// Starts list in ReadALL mode with standard output on `out`; `in_child`
// runs in the child before the program starts.
pid_t start_list(const Bbs& bbs, int out, void (*in_child)() = nullptr) {
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out, 1);
    if (chdir(bbs.dir.path.c_str()) != 0) _exit(126);
    setenv("TZ", bbs.clock.tz.c_str(), 1);
    if (in_child != nullptr) in_child();
    exec_program(LIST_BINARY, {"PA3XYZ-1", "x", "256", "0"});
  }
  return pid;
}

int exit_status(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// What the terminal answers: a slow one is waited for and gets every byte; one
// that is gone, hangs up or is full has not seen the listing, so the user
// list file is not rewritten and the next run shows the same rows again.
TEST(Output, TheTerminalsAnswers) {
  Bbs normal;
  std::vector<Msg> msgs(3000, other_mail(normal.clock));  // more than a pipe or a pty holds
  normal.messages(42, msgs);
  const std::string expected = normal.run("PA3XYZ-1", "256").out;
  ASSERT_GT(expected.size(), size_t(100000));

  {  // A non-blocking pipe whose reader is slower than the program.
    Bbs bbs;
    bbs.messages(42, msgs);
    int pipefd[2];
    ASSERT_EQ(pipe2(pipefd, O_CLOEXEC), 0);  // the child holds only its standard output
    fcntl(pipefd[1], F_SETFL, O_NONBLOCK);
    pid_t pid = start_list(bbs, pipefd[1]);
    close(pipefd[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) {
      got.append(buf, size_t(n));
      usleep(200);
    }
    close(pipefd[0]);
    EXPECT_EQ(exit_status(pid), 0);
    EXPECT_EQ(got, expected) << "non-blocking: " << got.size() << " of " << expected.size() << " bytes";
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000042\r\n");
  }
  if (strace::usable()) {  // The same, with the wait for the terminal interrupted once.
    Bbs bbs;
    bbs.messages(42, msgs);
    int pipefd[2];
    ASSERT_EQ(pipe2(pipefd, O_CLOEXEC), 0);
    fcntl(pipefd[1], F_SETFL, O_NONBLOCK);
    const std::string log = bbs.dir / "trace";
    pid_t pid =
        strace::start(bbs.dir.path, bbs.clock.tz, {.calls = "poll", .injects = {"poll:error=EINTR:when=1"}, .log = log},
                      LIST_BINARY, {"PA3XYZ-1", "x", "256", "0"}, pipefd[1]);
    close(pipefd[1]);
    // Read only once the program waits: the terminal was full.
    EXPECT_TRUE(strace::wait_for_entry(log, "poll")) << "the program never waited for the terminal";
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
    close(pipefd[0]);
    EXPECT_EQ(strace::finish(pid), 0);
    EXPECT_EQ(got, expected) << "an interrupted wait: " << got.size() << " of " << expected.size() << " bytes";
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000042\r\n");
  }
  {  // The reader is gone.
    Bbs bbs;
    bbs.messages(42, msgs);
    int pipefd[2];
    ASSERT_EQ(pipe2(pipefd, O_CLOEXEC), 0);  // the child holds only its standard output
    close(pipefd[0]);
    pid_t pid = start_list(bbs, pipefd[1]);
    close(pipefd[1]);
    EXPECT_EQ(exit_status(pid), 0);
    EXPECT_FALSE(bbs.dir.exists("LISTS/PA3XYZ")) << "reader gone";
  }
  {  // A pty that hangs up in the middle of the listing.
    Bbs bbs;
    bbs.messages(42, msgs);
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    int slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0);
    pid_t pid = start_list(bbs, slave);
    close(slave);
    char buf[1024];
    ASSERT_GT(read(master, buf, sizeof buf), 0);  // the listing has begun
    close(master);
    EXPECT_EQ(exit_status(pid), 0);
    EXPECT_FALSE(bbs.dir.exists("LISTS/PA3XYZ")) << "pty hang-up";
  }
  {  // A file-size limit on a standard output that is a file.
    Bbs bbs;
    bbs.messages(42, msgs);
    int out = open((bbs.dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    pid_t pid = start_list(bbs, out, [] {
      struct rlimit limit = {20000, 20000};
      setrlimit(RLIMIT_FSIZE, &limit);
    });
    close(out);
    EXPECT_EQ(exit_status(pid), 0);
    EXPECT_EQ(bbs.dir.read("out"), expected.substr(0, 20000));
    EXPECT_FALSE(bbs.dir.exists("LISTS/PA3XYZ")) << "file-size limit";
  }
}

// A long listing reaches the terminal as it is made, not all at its end: its
// first bytes are out while the scan still reads DIRMES.SYS (held at its
// last read), so its memory stays that of a part of the listing.
TEST(Output, ALongListingIsWrittenWhileItIsMade) {
  if (!strace::usable()) GTEST_SKIP() << "needs strace and the plain program";
  Bbs bbs;
  const Msg m = other_mail(bbs.clock);
  // More rows than the console holds, before the last block of the scan.
  const size_t rows = dos::Console::kFlushAt / dos_text(row(m, bbs.clock.key)).size() + 1 +
                      files::MessageDir::kSmallRecords + files::MessageDir::kLargeRecords;
  bbs.messages(42, std::vector<Msg>(rows, m));
  const std::vector<std::string> read_all = {"PA3XYZ-1", "x", "256", "0"};
  // Every block is a pread64.
  strace::Options o = {.paths = {"BBS/DIRMES.SYS"}, .calls = "pread64", .log = bbs.dir / "probe"};
  strace::run(bbs.dir.path, bbs.clock.tz, o, LIST_BINARY, read_all);
  const int last = strace::count_calls(bbs.dir / "probe", "pread64");
  o.injects.push_back("pread64:delay_enter=1500000:when=" + std::to_string(last));
  o.log = bbs.dir / "trace";
  bbs.dir.write("LISTS/PA3XYZ", "000001\r\n");
  pid_t pid = strace::start(bbs.dir.path, bbs.clock.tz, o, LIST_BINARY, read_all, bbs.dir / "out");
  EXPECT_TRUE(strace::wait_for_entry(o.log, "pread64", last)) << "the scan never made its last read";
  const uintmax_t written = fs::file_size(bbs.dir / "out");
  EXPECT_EQ(strace::finish(pid), 0);
  const std::string out = bbs.dir.read("out");
  EXPECT_NE(out.find("Gevonden berichten: " + std::to_string(rows) + " "), std::string::npos);
  EXPECT_GT(written, 0u) << "nothing of " << out.size() << " bytes was written before the scan's end";
}

// Every error also reaches the system log, for the sysop: one line for each,
// at the log socket of the test's own.
TEST(Output, ErrorsAreSentToTheSystemLog) {
  Bbs bbs;
  bbs.messages(9, {});
  bbs.dir.write("LISTS/PA3XYZ", "000001\r\n");
  chmod((bbs.dir / "LISTS/PA3XYZ").c_str(), 0444);
  Bbs missing;
  SystemLog log;
  Result one = run_list(missing.dir.path, {"PA3XYZ-1", "x", "0", "0"}, missing.clock.tz);
  Result two = run_list(bbs.dir.path, {"pa3xyz-1", "x", "0", "0"}, bbs.clock.tz);
  Result three = run_list(bbs.dir.path, {"PA3XYZ:\x1B[2J" + std::string(70, 'Z') + "-1", "x", "0", "0"}, bbs.clock.tz);
  // Code page 437's letters, in a rejected call or a LIST.CFG path, reach the log as '?': it is plain ASCII
  // (on every target).
  run_list(bbs.dir.path,
           {"PA3\x8E"
            "XYZ-1",
            "x", "0", "0"},
           bbs.clock.tz);
  Bbs cp437_path;
  cp437_path.dir.write("LIST.CFG", "LISTDIR: LISTS\r\nSYSTEMDIR: B\x87\r\n");
  run_list(cp437_path.dir.path, {"PA3XYZ-1", "x", "0", "0"}, cp437_path.clock.tz);
  EXPECT_NE(one.out.find("Error"), std::string::npos);
  EXPECT_NE(two.out.find("Error"), std::string::npos);
  std::vector<std::string> lines = log.lines();
  ASSERT_EQ(lines.size(), 5u) << "one message for each error";
  for (const std::string& line : lines) {
    EXPECT_TRUE(line.starts_with("<11>")) << line;  // facility user, priority err
    EXPECT_NE(line.find(" list["), std::string::npos) << line;
    for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << int(c);
  }
  // The user's text, then what failed, where and why in the host's words, for a sysop with several BBSs.
  EXPECT_TRUE(lines[0].ends_with("]: call PA3XYZ: File 'BBS\\DIRMES.SYS' not found. (lookup " + missing.dir.path +
                                 "/BBS/DIRMES.SYS: No such file or directory)"))
      << lines[0];
  EXPECT_TRUE(lines[1].ends_with("]: call PA3XYZ: Could'n create file 'LISTS\\PA3XYZ'. (open " + bbs.dir.path +
                                 "/LISTS/PA3XYZ: no write permission bit: read-only, as on DOS)"))
      << lines[1];
  // A rejected call is quoted, shown bytes only, with its length, never in the call's place.
  EXPECT_TRUE(
      lines[2].ends_with("]: call -: The call (the text before the last '-') must be 1 to 9 letters, digits or "
                         "'-', starting with a letter or a digit. Rejected: \"PA3XYZ:?[2J" +
                         std::string(53, 'Z') + "...\" (83 bytes)."))
      << lines[2];
  EXPECT_TRUE(lines[3].ends_with("Rejected: \"PA3?XYZ-1\" (9 bytes).")) << lines[3];
  EXPECT_TRUE(lines[4].ends_with("]: call PA3XYZ: File 'B?\\DIRMES.SYS' not found. (lookup " + cp437_path.dir.path +
                                 "/B?/DIRMES.SYS: No such file or directory)"))
      << lines[4];
}

namespace {

void log_socket_unset() { unsetenv("LIST_LOG_SOCKET"); }
void log_socket_empty() { setenv("LIST_LOG_SOCKET", "", 1); }
void log_socket_too_long() { setenv("LIST_LOG_SOCKET", ("/dev/log" + std::string(120, '/')).c_str(), 1); }

}  // namespace

// Without LIST_LOG_SOCKET (or with it empty) the log socket is /dev/log; a
// name too long for a socket's address sends nothing, to it or to the name
// cut short. In a private mount namespace the test's own socket stands at
// /dev/log.
TEST(Output, TheLogSocketIsDevLogUnlessNamed) {
  Bbs missing;
  int pipefd[2];
  ASSERT_EQ(pipe(pipefd), 0);
  pid_t pid = fork();
  if (pid == 0) {
    close(pipefd[0]);
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("none", "/dev", "tmpfs", 0, nullptr) != 0)
      _exit(77);
    int log = socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un at = {};
    at.sun_family = AF_UNIX;
    std::strcpy(at.sun_path, "/dev/log");
    if (log < 0 || bind(log, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) _exit(78);
    std::string received;
    for (auto name : {log_socket_unset, log_socket_empty, log_socket_too_long}) {
      run_list(missing.dir.path, {"PA3XYZ-1", "x", "0", "0"}, missing.clock.tz, name);
      char buf[2048];
      ssize_t n = recv(log, buf, sizeof buf, MSG_DONTWAIT);
      received += n > 0 ? "line\n" : "none\n";
    }
    if (write(pipefd[1], received.data(), received.size()) < 0) _exit(79);
    _exit(0);
  }
  close(pipefd[1]);
  std::string received;
  char buf[256];
  for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) received.append(buf, size_t(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "a crash, signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no private mount namespace here (needs root)";
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(received, "line\nline\nnone\n") << "unset, empty, too long";
}
