// The user list file: loading, the LC groups in the selection and the list
// head, and the rewrite in normal form, which must never lose the old file.
#include "files/user_list.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "files/text_rules.h"
#include "fixture.h"
#include "helpers.h"

using namespace fixture;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// "G" and the number (built by appending: GCC 12 warns wrongly on "G" + to_string).
std::string group(int i) {
  std::string g = "G";
  g += std::to_string(i);
  return g;
}

const std::string kExample = "123\r\nnews\r\n\r\nSport and more words\r\nlonggroupname\r\n7plus\r\n";
const std::string kNotCreated = dos_text(
    "\r\n \xFE"
    "Error: Could'n create file 'LISTS\\PA3XYZ'.\r\n\a");

// load_by_the_rule() leaves rewritten empty, so two of these are compared field by field and not
// as a whole.
struct Loaded {
  int32_t number;
  std::vector<std::string> groups;
  int16_t seven_plus;
  std::string rewritten;  // the normal form for last_number
};

// Loads the file's bytes in-process, as the start-up loading does.
Loaded load(const std::string& bytes, int32_t last_number = 124) {
  TempDir d;
  d.write("PA3XYZ", bytes);
  files::UserListFile user_list;
  EXPECT_TRUE(files::load_user_list(files::user_list_path(d.path, "PA3XYZ"), user_list).ok());
  return {user_list.number,
          {user_list.groups.begin(), user_list.groups.end()},
          int16_t(has_7plus(user_list.groups)),
          user_list_text(last_number, user_list.groups)};
}

Msg bulletin(const Clock& c, int32_t number, const std::string& route, const std::string& free = "") {
  Msg m;
  m.number = number;
  m.route = route;
  m.free = free;
  m.exped = "PA0ZZZ";
  m.date = c.at(-1);
  m.title = "Bulletin " + std::to_string(number);
  return m;
}

// A disk with room for 8 bytes: less than the rewrite needs.
void full_disk() {
  // By default SIGXFSZ kills a process that writes past the limit. Ignored, it lets the write fail
  // with EFBIG, so that the program's own error path runs.
  signal(SIGXFSZ, SIG_IGN);
  // Eight bytes hold just the number line, 000124 with CR and LF, so the rewrite of kExample
  // cannot get past it. The hard limit falls too, and an ordinary process cannot raise it again,
  // so this belongs in a child only.
  struct rlimit limit = {8, 8};
  setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace

TEST(UserListFile, TheWorkedExample) {
  Loaded l = load(kExample, 124);
  EXPECT_EQ(l.number, 123);
  EXPECT_EQ(l.groups, (std::vector<std::string>{"NEWS", "SPORT", "LONGGR", "7PLUS"}));
  EXPECT_EQ(l.seven_plus, 1);
  EXPECT_EQ(l.rewritten, "000124\nNEWS\nSPORT\nLONGGR\n7PLUS\n");

  Bbs bbs;
  bbs.dir.write("LISTS/PA3XYZ", kExample);
  Msg news = bulletin(bbs.clock, 1, "NEWS");
  bbs.messages(124, {news});
  Result r = bbs.run();
  EXPECT_EQ(r.out, dos_text(head(" NEWS,SPORT,LONGGR,7PLUS") + row(news, bbs.clock.key) + closing(1, 4)));
  EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000124\r\nNEWS\r\nSPORT\r\nLONGGR\r\n7PLUS\r\n");
  EXPECT_EQ(bbs.dir.tree(),
            (std::vector<std::string>{"BBS", "BBS/DIRMES.SYS", "BBS/INF.SYS", "LIST.CFG", "LISTS", "LISTS/PA3XYZ"}));

  Bbs same;
  same.dir.write("LISTS/PA3XYZ", kExample);
  same.messages(123, {});
  EXPECT_EQ(same.run().out, dos_text(closing(0, 4, "Jan de Vries")));
  EXPECT_EQ(same.dir.read("LISTS/PA3XYZ"), kExample);
}

TEST(UserListFile, NumberAndGroupLines) {
  // 250 blanks and 42ab make 254 characters, the most one piece of a line holds. What follows on
  // the same line becomes the next piece and so a group line: "news and more" gives NEWS, while a
  // bare line end gives no group.
  const std::string rest254 = std::string(250, ' ') + "42ab";
  struct Case {
    std::string bytes;
    // Text that does not start with a number counts as 0, and a value past 32 bits wraps:
    // 4294967297 is 2^32 + 1 and loads as 1.
    int32_t number;
    // A NUL ends the text of its piece, so ne, NUL, ws gives NE and a line starting with NUL gives
    // nothing. The 300 letters split into 254 and 46, and each piece gives its own GGGGGG.
    std::vector<std::string> groups;
    // 1 only when a whole word is 7PLUS in any letter case. Cutting to six characters cannot
    // produce it from a longer word: 7PLUSXY becomes 7PLUSX.
    int16_t seven_plus;
  } cases[] = {
      {"  \t+42 and text\nnews\n", 42, {"NEWS"}, 0},
      {"\nnews\n", 0, {"NEWS"}, 0},
      {"abc\n", 0, {}, 0},
      {"000123\n", 123, {}, 0},
      {"-5\n", -5, {}, 0},
      {"4294967297\n", 1, {}, 0},
      {"", 0, {}, 0},
      {"news\nsport\n", 0, {"SPORT"}, 0},  // group words alone: the first is the number line
      {"7plus\nx\n", 7, {"X"}, 0},         // 7PLUS on the number line is no group
      {rest254 + "news and more\n", 42, {"NEWS"}, 0},
      {rest254 + "\nnews\n", 42, {"NEWS"}, 0},
      {"1\n7PlUs\n", 1, {"7PLUS"}, 1},
      {"1\n7PLUSX\n", 1, {"7PLUSX"}, 0},
      {"1\n7PLUSXY\n", 1, {"7PLUSX"}, 0},
      {"1\n  \t sport\n\t\n \n", 1, {"SPORT"}, 0},
      {"1\n\x81\xE9t\xFFzzz\n", 1, {"\x81\xE9T\xFFZZ"}, 0},
      {"1\r\nnews\r\n\x1A", 1, {"NEWS"}, 0},
      {"1\nnews\n\x1Asport\n", 1, {"NEWS"}, 0},
      {"1\nnews", 1, {"NEWS"}, 0},
      {"1\nne\0ws\n\0sport\n"s, 1, {"NE"}, 0},
      {"1\n" + std::string(300, 'g') + "\n", 1, {"GGGGGG", "GGGGGG"}, 0},
  };
  for (const Case& c : cases) {
    Loaded l = load(c.bytes);
    EXPECT_EQ(l.number, c.number) << c.bytes;
    EXPECT_EQ(l.groups, c.groups) << c.bytes;
    EXPECT_EQ(l.seven_plus, c.seven_plus) << c.bytes;
    // The normal form loads back to the same groups and 7PLUS mode.
    Loaded again = load(l.rewritten);
    EXPECT_EQ(again.number, 124);
    EXPECT_EQ(again.groups, l.groups);
    EXPECT_EQ(again.seven_plus, l.seven_plus) << c.bytes;
  }
}

// The groups of a file's bytes by the plain rule: lines as an "rt" stream
// and fgets into 255 bytes give them (CR dropped, Ctrl-Z ends the data, at
// most 254 characters a piece), then each line's first word, cut to 6.
Loaded load_by_the_rule(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : bytes) {
    if (c == '\x1A') break;
    if (c == '\r') continue;
    line += c;
    if (c == '\n' || line.size() == 254) {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  Loaded l{0, {}, 0, ""};
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i == 0) {
      l.number = files::text_number(files::c_text(lines[0]));
      continue;
    }
    // The first word: after blanks, up to a blank or a NUL.
    size_t start = 0;
    while (start < lines[i].size() && files::is_blank(lines[i][start])) ++start;
    std::string word = lines[i].substr(start);
    word = word.substr(0, std::min(word.find('\0'), word.find_first_of(" \t\n\v\f\r")));
    if (word.empty()) continue;
    for (char& c : word) c = files::upper(c);
    l.groups.push_back(word.substr(0, 6));
    if (word == "7PLUS") l.seven_plus = 1;
  }
  return l;
}

TEST(UserListFile, AnyBytesLoadAsThePlainRuleReadsThem) {
  // Bytes that end words or lines, or sit beside those that do, in lines of
  // any length, so that words and line ends fall on every place in the
  // reader's blocks.
  const std::string palette = " \t\n\r\v\f\0\x08\x0E\x1F\x7F\x80\xFF!7PLUSplusaz"s;
  std::mt19937 rng(12);
  for (int file = 0; file < 300; ++file) {
    std::string bytes = std::to_string(rng() % 1000) + "\r\n";
    size_t size = rng() % 12000;
    while (bytes.size() < size) {
      // About one line in three may run to 299 characters, so some pass the 254 limit; the others
      // stay under 12, which packs many word and line ends into a block.
      size_t length = rng() % 3 == 0 ? rng() % 300 : rng() % 12;
      for (size_t i = 0; i < length; ++i) bytes += palette[rng() % palette.size()];
      bytes += rng() % 2 ? "\r\n" : "\n";
    }
    // The palette has no Ctrl-Z, since it would end nearly every file early; about one file in
    // eight gets one. The number line keeps bytes from being empty, so the modulo never divides by
    // zero.
    if (rng() % 8 == 0) bytes.insert(rng() % bytes.size(), 1, '\x1A');
    Loaded got = load(bytes), want = load_by_the_rule(bytes);
    ASSERT_EQ(got.number, want.number) << "file " << file;
    ASSERT_EQ(got.groups, want.groups) << "file " << file;
    ASSERT_EQ(got.seven_plus, want.seven_plus) << "file " << file;
  }
}

TEST(UserListFile, NumberLineIsWrittenWithAtLeastSixDigits) {
  struct Case {
    int32_t last_number;
    const char* line;
  } cases[] = {{0, "000000\n"}, {123, "000123\n"}, {123456, "123456\n"}, {1234567, "1234567\n"}, {-1, "4294967295\n"}};
  for (const Case& c : cases) EXPECT_EQ(load("", c.last_number).rewritten, c.line);
}

TEST(UserListFile, CreatedOnTheFirstRunOnlyWhenTheBbsHasANumber) {
  Bbs bbs;
  bbs.messages(123, {});
  bbs.run();
  EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000123\r\n");

  // A missing file counts as number 0. With a last number of 0 there is no difference to record,
  // so the run makes the LISTS directory but no file.
  Bbs empty;
  empty.messages(0, {});
  empty.run();
  EXPECT_EQ(empty.dir.tree(), (std::vector<std::string>{"BBS", "BBS/DIRMES.SYS", "BBS/INF.SYS", "LIST.CFG", "LISTS"}));

  // An empty DIRMES.SYS counts as last number 0. That differs from the file's 5, so the file is
  // rewritten with a lower number.
  Bbs zero;
  zero.dir.write("BBS/DIRMES.SYS", "");
  zero.dir.write("LISTS/PA3XYZ", "5\nnews\n");
  zero.run();
  EXPECT_EQ(zero.dir.read("LISTS/PA3XYZ"), "000000\r\nNEWS\r\n");
}

TEST(UserListFile, RewrittenAfterTheClosingLineEvenWhenNothingIsListed) {
  Bbs bbs;
  bbs.dir.write("LISTS/PA3XYZ", "1\nfoo\n");
  bbs.messages(2, {});
  // The rewrite puts a new file in the old one's place, so the mode has to be carried over; 0640
  // shows whether it was.
  fs::permissions(bbs.dir / "LISTS/PA3XYZ", fs::perms(0640));
  Result r = bbs.run();
  EXPECT_EQ(r.out, dos_text(closing(0, 1, "Jan de Vries")));
  EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000002\r\nFOO\r\n");
  EXPECT_EQ(fs::status(bbs.dir / "LISTS/PA3XYZ").permissions(), fs::perms(0640));
}

TEST(UserListFile, FoundInAnyCaseAndRewrittenUnderItsOwnName) {
  Bbs bbs;
  bbs.dir.write("LISTS/pa3xyz", "1\nnews\n");
  bbs.messages(2, {});
  EXPECT_EQ(bbs.run().out, dos_text(closing(0, 1, "Jan de Vries")));
  EXPECT_EQ(bbs.dir.read("LISTS/pa3xyz"), "000002\r\nNEWS\r\n");
  EXPECT_FALSE(bbs.dir.exists("LISTS/PA3XYZ"));
}

TEST(UserListFile, GroupsNarrowTheBulletins) {
  struct Case {
    std::string groups;  // the user list file's group lines
    std::string route;
    std::string free;
    bool listed;
  } cases[] = {
      {"news\nsport\n", "NEWS", "", true},
      {"news\nsport\n", "sport", "", true},  // any letter case
      {"news\nsport\n", "NEWS.EU", "", true},
      {"news\nsport\n", "NEWS", "7P", false},  // a D mark without 7PLUS among the groups
      {"news\nsport\n", "OTHER", "", false},
      {"news\nsport\n", "ABCDEFG.X", "", false},  // cut to 7 characters: never a group
      {"7plus\n", "OTHER", "7P", true},           // 7PLUS alone: every D mark
      {"7plus\n", "7PLUS", "", false},
      {"news\n7plus\n", "NEWS", "7P", true},
      {"news\n7plus\n", "NEWS", "", true},
      {"news\n7plus\n", "7PLUS", "", true},
      {"news\n7plus\n", "OTHER", "7P", false},
      {"7plusx\n", "7PLUS", "", false},  // cut to 7PLUSX, and no 7PLUS mode
      {"7plusxy\n", "7PLUSX", "7P", false},
      {"7plusxy\n", "7PLUSX", "", true},
      {"\x81"
       "ber\n",
       "\x9A"
       "BER",
       "", false},  // only a-z fold
      {"\x81"
       "ber\n",
       "\x81"
       "ber",
       "", true},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.dir.write("LISTS/PA3XYZ", "1\n" + c.groups);
    Msg m = bulletin(bbs.clock, 5, c.route, c.free);
    bbs.messages(1, {m});
    Result r = bbs.run();
    EXPECT_EQ(r.out.find("Gevonden berichten: 1 ") != std::string::npos, c.listed) << c.groups << c.route << c.free;
  }
}

TEST(UserListFile, BulletinsToOrFromTheUserPassTheGroups) {
  Bbs bbs;
  bbs.dir.write("LISTS/PA3XYZ", "1\nnews\n");
  // This one fails the groups twice, by its route and by a D mark without 7PLUS, and is still
  // listed because it is addressed to the user.
  Msg to = bulletin(bbs.clock, 1, "OTHER", "7P");
  to.to = "PA3XYZ";
  Msg from = bulletin(bbs.clock, 2, "OTHER");
  from.exped = "pa3xyz";
  Msg killed = bulletin(bbs.clock, 3, "NEWS");
  killed.status = 'K';
  bbs.messages(1, {to, from, killed});
  EXPECT_EQ(bbs.run().out, dos_text(head(" NEWS") + row(from, bbs.clock.key) + row(to, bbs.clock.key) + closing(2, 1)));
}

TEST(UserListFile, ReadAllShowsTheModeInTheHeadAndCountsTheGroups) {
  Bbs bbs;
  bbs.dir.write("LISTS/PA3XYZ", "1\nnews\nsport\n");
  Msg other = bulletin(bbs.clock, 1, "OTHER");
  bbs.messages(1, {other});
  EXPECT_EQ(bbs.run("PA3XYZ-1", "256").out,
            dos_text(head("(ReadALL-Mode)") + row(other, bbs.clock.key) + closing(1, 2)));
  EXPECT_EQ(bbs.run().out, dos_text(closing(0, 2, "Jan de Vries")));
}

TEST(UserListFile, MoreThanAHundredGroupsAreKept) {
  // Twenty thousand groups: the head and the rewrite go out in many pieces.
  for (int count : {150, 20000}) {
    Bbs bbs;
    std::string file = "1\n";
    std::vector<std::string> groups;
    for (int i = 0; i < count; ++i) {
      groups.push_back(group(i));
      file += groups.back() + "\n";
    }
    bbs.dir.write("LISTS/PA3XYZ", file);
    // Only the last group fits this bulletin, so it is listed only if that group was kept. The
    // longest name, G19999, is exactly six characters and stays uncut.
    Msg last = bulletin(bbs.clock, 1, group(count - 1));
    bbs.messages(2, {last});
    Result r = bbs.run();
    EXPECT_NE(r.out.find("Gevonden berichten: 1   Geselecteerde LC-groepen: " + std::to_string(count)),
              std::string::npos);
    std::string lc = "\r\nLC: ";
    int column = 0;
    for (const std::string& g : groups) {
      // The width is tested before a group is added, so a line may end past column 68. G0 to G9
      // take 3 columns each and G10 to G19 take 4, which makes 70, so G20 opens the next line,
      // with a blank in place of the comma.
      if (column > 68) {
        lc += "\r\n    ";
        column = 0;
      }
      lc += column == 0 ? ' ' : ',';
      lc += g;
      column += 1 + int(g.size());
    }
    EXPECT_NE(r.out.find(dos_text(lc + "\r\n\xC4")), std::string::npos) << count << " groups";
    std::string normal = "000002\r\n";
    for (const std::string& g : groups) normal += g + "\r\n";
    EXPECT_TRUE(bbs.dir.read("LISTS/PA3XYZ") == normal) << count << " groups";
  }
}

TEST(UserListFile, AFailedRewriteKeepsTheOldFileAndLeavesNothingBehind) {
  struct Case {
    const char* what;
    void (*prepare)(const Bbs&);
    void (*in_child)();
  } cases[] = {
      {"read-only file", [](const Bbs& b) { chmod((b.dir / "LISTS/PA3XYZ").c_str(), 0444); }, nullptr},
      {"read-only list directory", [](const Bbs& b) { chmod((b.dir / "LISTS").c_str(), 0555); }, nullptr},
      {"full disk", [](const Bbs&) {}, full_disk},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    bbs.dir.write("LISTS/PA3XYZ", kExample);
    bbs.messages(124, {});
    c.prepare(bbs);
    // Taken after prepare and compared after the run, so a temporary file left by the failed
    // rewrite would show.
    auto before = bbs.dir.tree();
    Result r = run_list(bbs.dir.path, {"PA3XYZ-1", "x", "0", "0"}, bbs.clock.tz, c.in_child);
    EXPECT_EQ(r.out, dos_text(closing(0, 4, "Jan de Vries")) + kNotCreated) << c.what;
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), kExample) << c.what;
    EXPECT_EQ(bbs.dir.tree(), before) << c.what;
  }
}

// A rewrite puts the new file in place only while the file still holds,
// byte for byte, what was read: an edit in place that keeps the file's inode,
// size and times (as FAT keeps them) is seen by its bytes alone. The bytes
// are kept whole as they are read, those after a Ctrl-Z too, and a
// difference anywhere in them keeps the file as it is.
TEST(UserListFile, ARewriteReplacesOnlyTheBytesThatWereRead) {
  struct Case {
    const char* what;
    std::string file;
    size_t edited_at;  // the byte that the file no longer holds
  };
  const std::string normal = "000001\r\nNEWS\r\n";
  const Case cases[] = {
      {"a group line", normal, 9},
      {"the number line", normal, 5},
      {"past a Ctrl-Z, beyond the first block read", normal + "\x1A" + std::string(5000, 'x'), normal.size() + 4500},
  };
  for (const Case& k : cases) {
    TempDir d;
    d.write("PA3XYZ", k.file);
    files::UserListFile read;
    ASSERT_TRUE(files::load_user_list(d / "PA3XYZ", read).ok()) << k.what;
    ASSERT_TRUE(read.file.bytes.has_value()) << k.what;
    EXPECT_EQ(*read.file.bytes, k.file) << k.what;
    dos::FileId edited = read.file;
    (*edited.bytes)[k.edited_at] ^= 1;
    dos::Replaced replaced;
    EXPECT_TRUE(files::rewrite_user_list(edited, 2, read.groups, &replaced).ok()) << k.what;
    EXPECT_FALSE(replaced.done) << k.what;
    EXPECT_EQ(d.read("PA3XYZ"), k.file) << k.what;
    EXPECT_TRUE(files::rewrite_user_list(read.file, 2, read.groups, &replaced).ok()) << k.what;
    EXPECT_TRUE(replaced.done) << k.what;
    EXPECT_EQ(d.read("PA3XYZ"), "000002\r\nNEWS\r\n") << k.what;
    EXPECT_EQ(d.tree(), std::vector<std::string>{"PA3XYZ"}) << k.what << ": no temporary left";
  }
}

TEST(UserListFile, ADirectoryOfTheCallsNameIsNoFileAndCannotBeWritten) {
  Bbs bbs;
  fs::create_directories(bbs.dir / "LISTS/PA3XYZ");
  // The directory is read as no file, number 0 and no groups. The last number 5 then asks for a
  // rewrite, which fails.
  bbs.messages(5, {});
  Result r = bbs.run();
  EXPECT_EQ(r.out, dos_text(closing(0, 0, "Jan de Vries")) + kNotCreated);
  EXPECT_TRUE(fs::is_directory(bbs.dir / "LISTS/PA3XYZ"));
}

TEST(UserListFile, ConcurrentRunsForOneCallLeaveOneWholeFile) {
  Bbs bbs;
  std::string file = "1\n";
  for (int i = 0; i < 2000; ++i) file += group(i) + "\n";
  bbs.dir.write("LISTS/PA3XYZ", file);
  bbs.messages(7, {});
  std::vector<pid_t> children;
  for (int i = 0; i < 16; ++i) {
    pid_t pid = fork();
    if (pid == 0) {
      run_list(bbs.dir.path, {"PA3XYZ-1", "x", "0", "0"}, bbs.clock.tz);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  std::string normal = "000007\r\n";
  for (int i = 0; i < 2000; ++i) normal += group(i) + "\r\n";
  EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), normal);
  EXPECT_EQ(bbs.dir.tree(),
            (std::vector<std::string>{"BBS", "BBS/DIRMES.SYS", "BBS/INF.SYS", "LIST.CFG", "LISTS", "LISTS/PA3XYZ"}));
}

TEST(UserListFile, ASymbolicLinkIsReplacedNotWrittenThrough) {
  Bbs bbs;
  bbs.dir.write("target", "1\nnews\n");
  fs::create_directory(bbs.dir / "LISTS");
  fs::create_symlink(bbs.dir / "target", bbs.dir / "LISTS/PA3XYZ");
  bbs.messages(2, {});
  EXPECT_EQ(bbs.run().out, dos_text(closing(0, 1, "Jan de Vries")));
  // NEWS was loaded through the link, but the new file took the place of the link itself, so its
  // target keeps the old bytes.
  EXPECT_EQ(bbs.dir.read("target"), "1\nnews\n");
  EXPECT_FALSE(fs::is_symlink(bbs.dir / "LISTS/PA3XYZ"));
  EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "000002\r\nNEWS\r\n");
}
