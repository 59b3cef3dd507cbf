// Hostile input of every kind: the run ends with status 0 and one of its
// defined answers, and nothing outside the list directory is created or changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "files/user_list.h"
#include "fixture.h"
#include "output_forms.h"

using namespace fixture;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// The standard fixes mt19937's sequence for a given seed, so a case that fails can be run again
// with the same bytes.
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = char(gen() & 0xFF);
  return s;
}

// Every entry outside the list directory, with its content or link target.
std::map<std::string, std::string> outside_lists(const TempDir& d) {
  // Keyed by the path relative to the directory. Comparing two such maps finds an entry that was
  // added, removed or changed in content.
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(d.path); it != fs::recursive_directory_iterator(); ++it) {
    std::string rel = fs::relative(it->path(), d.path).string();
    // "real_lists/" has its slash so that only what lies in that directory is left out; the
    // directory itself stays in the map.
    if (rel == "LISTS" || rel.starts_with("LISTS/") || rel.starts_with("real_lists/")) {
      if (it->is_directory() && !it->is_symlink()) it.disable_recursion_pending();
      continue;
    }
    // Links are asked for first, because is_directory follows them: a link to a directory would be
    // noted as "dir", and a changed target would go unseen.
    if (it->is_symlink()) entries[rel] = "-> " + fs::read_symlink(it->path()).string();
    else if (it->is_directory()) entries[rel] = "dir";
    else entries[rel] = d.read(rel);
  }
  return entries;
}

// prepare changes a BBS that is already set up, so a case states only what differs from an
// ordinary run.
struct Case {
  std::string what;
  std::function<void(Bbs&)> prepare;
  std::vector<std::string> args = {"PA3XYZ-1", "x", "0", "0"};
};

}  // namespace

TEST(HostileInput, AnswersInADefinedFormAndTouchesNothingOutsideTheListDirectory) {
  const std::string high_and_control = "\x81\xFF\x01\x1B[2J\x07\x7F";
  std::string cfg10mb;
  // A lap adds 235 bytes, so it takes 42,554 laps to pass ten million: both settings are repeated
  // as often, not just followed by a long comment.
  while (cfg10mb.size() < 10'000'000)
    cfg10mb += "LISTDIR: LISTS\r\nSYSTEMDIR: BBS\r\n# " + std::string(200, 'c') + "\n";
  std::string groups100k = "1\n";
  for (int i = 0; i < 100000; ++i) groups100k.append("G").append(std::to_string(i)).append("\n");
  // The cases that differ only in their arguments still need a function, as calling an empty
  // std::function throws.
  auto no_op = [](Bbs&) {};

  // 131071 letters and the closing NUL are 131072 bytes, Linux's limit for one argument with pages
  // of 4 KiB. A longer one can't reach the program at all, so the megabyte is given to parse_call
  // directly in the next test.
  std::vector<Case> cases = {
      {"a first argument as long as the kernel passes", no_op, {std::string(131071, 'A'), "x", "0", "0"}},
      {"empty arguments", no_op, {"", "", "", ""}},
      {"high and control bytes in every argument",
       no_op,
       {high_and_control + "-1", high_and_control, high_and_control, high_and_control}},
      {"a call with ..", no_op, {"../../etc/passwd-1", "x", "0", "0"}},
      {"a call with \\", no_op, {"..\\..\\X-1", "x", "0", "0"}},
      {"a call with /", no_op, {"A/B-1", "x", "0", "0"}},
      {"a call with :", no_op, {"C:X-1", "x", "0", "0"}},
      {"a call with a space", no_op, {"PA3 XYZ-1", "x", "0", "0"}},
      {"LIST.CFG of random bytes", [](Bbs& b) { b.dir.write("LIST.CFG", random_bytes(4096, 1)); }},
      {"LIST.CFG with NUL bytes in its lines",
       [](Bbs& b) {
         // The s suffix keeps the bytes after each NUL; as a plain literal the text would end at
         // "LISTDIR: LISTS".
         b.dir.write("LIST.CFG", "LISTDIR: LISTS\0/../..\nSYST\0EMDIR: ..\n\0\0\0\nSYSTEMDIR: BBS\0..\\..\n"s);
       }},
      {"LIST.CFG of 10 MB", [&](Bbs& b) { b.dir.write("LIST.CFG", cfg10mb); }},
      {"LIST.CFG of comments only", [](Bbs& b) { b.dir.write("LIST.CFG", "# LISTDIR: LISTS\n#\n# SYSTEMDIR: BBS\n"); }},
      {"a user list file of random bytes", [](Bbs& b) { b.dir.write("LISTS/PA3XYZ", random_bytes(8192, 2)); }},
      {"a user list file of 100,000 groups", [&](Bbs& b) { b.dir.write("LISTS/PA3XYZ", groups100k); }},
      {"a user list file with NUL bytes",
       [](Bbs& b) { b.dir.write("LISTS/PA3XYZ", "12\0 3\nne\0ws\n\0\n7plus\0\n"s); }},
      {"DIRMES.SYS of random bytes", [](Bbs& b) { b.dir.write("BBS/DIRMES.SYS", random_bytes(194 * 200, 3)); }},
      {"DIRMES.SYS of random bytes, ReadALL",
       [](Bbs& b) { b.dir.write("BBS/DIRMES.SYS", random_bytes(194 * 200, 4)); },
       {"PA3XYZ-1", "x", "256", "0"}},
      {"DIRMES.SYS one byte short of a record",
       [](Bbs& b) {
         Msg m;
         m.date = b.clock.at(0);
         // 194 * 4 - 1 is 775 bytes: three whole records and 193 bytes of a fourth.
         b.dir.write("BBS/DIRMES.SYS", dirmes(5, {m, m, m}).substr(0, 194 * 4 - 1));
       }},
      {"INF.SYS of 0 bytes", [](Bbs& b) { b.dir.write("BBS/INF.SYS", ""); }},
      {"INF.SYS of random bytes",
       [](Bbs& b) { b.dir.write("BBS/INF.SYS", random_bytes(1000, 5)); },
       {"PA3XYZ-1", "x", "0", "1"}},
      {"a list directory that is a symbolic link",
       [](Bbs& b) {
         fs::create_directory(b.dir / "real_lists");
         b.dir.write("real_lists/PA3XYZ", "1\nnews\n");
         // A list file written through this link lands in real_lists, which outside_lists leaves
         // out as it does LISTS.
         fs::create_directory_symlink("real_lists", b.dir / "LISTS");
       }},
      {"a user list file that is a symbolic link",
       [](Bbs& b) {
         b.dir.write("target", "1\nnews\n");
         fs::create_directory(b.dir / "LISTS");
         // The link's target is read from LISTS, so it is the file beside that directory. That
         // file is in the map of outside entries, and a run that wrote through the link would fail
         // the comparison.
         fs::create_symlink("../target", b.dir / "LISTS/PA3XYZ");
       }},
      {"a list directory that is not writable",
       [](Bbs& b) {
         b.dir.write("LISTS/PA3XYZ", "1\nnews\n");
         // Root may write in spite of the mode, so the case doesn't ask which answer comes, only
         // that it is a defined one.
         chmod((b.dir / "LISTS").c_str(), 0555);
       }},
  };
  for (const Case& c : cases) {
    Bbs bbs;
    Msg m;
    m.date = bbs.clock.at(-1);
    bbs.messages(9, {m});
    // After the messages are set up, so that what the case writes in their place stands.
    c.prepare(bbs);
    // Taken after prepare, whose own files would otherwise count as changes made by the run.
    auto before = outside_lists(bbs.dir);
    Result r = run_list(bbs.dir.path, c.args, bbs.clock.tz);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_NE(output_form(r.out), OutputForm::none) << c.what << ": " << r.out.substr(0, 300);
    EXPECT_EQ(outside_lists(bbs.dir), before) << c.what;
  }
}

// The length counts only before the '-': a megabyte there is refused, a megabyte after it is cut
// off and the call is taken in capitals.
TEST(HostileInput, AFirstArgumentOfAMegabyteIsRefused) {
  std::string call;
  EXPECT_FALSE(files::parse_call(std::string(1 << 20, 'A') + "-1", call));
  EXPECT_FALSE(files::parse_call(std::string(1 << 20, '-'), call));
  EXPECT_TRUE(files::parse_call("pa3xyz-" + std::string(1 << 20, 'x'), call));
  EXPECT_EQ(call, "PA3XYZ");
}

// The test above is worth only as much as output_form, so its answers are checked here on known
// texts, the ones it must reject included.
TEST(HostileInput, TheOutputFormsAreToldApart) {
  EXPECT_EQ(output_form(kBannerBytes), OutputForm::banner);
  // The literal is broken after \xFE because the E of "Error" is a hex digit and would be read
  // into the escape.
  EXPECT_EQ(output_form("\r\r\n \xFE"
                        "Error: File 'LIST.CFG' not found.\r\r\n"),
            OutputForm::error);
  EXPECT_EQ(output_form("\r\r\n \xFE"
                        "Error: one\r\r\n\r\r\n \xFE"
                        "Error: two\r\r\n"),
            OutputForm::none);
  EXPECT_EQ(output_form(dos_text(closing(0, 3, "Jan"))), OutputForm::listing);
  EXPECT_EQ(output_form(dos_text(closing(0, 3, "Jan")) + "\r\r\n \xFE"
                                                         "Error: Could'n create file 'L\\C'.\r\r\n\a"),
            OutputForm::listing);
  Msg m;
  EXPECT_EQ(output_form(dos_text(head("*") + row(m, "05-May") + closing(1, 0))), OutputForm::listing);
  // A list without its closing is no defined form, so a run that breaks off halfway is noticed.
  EXPECT_EQ(output_form(dos_text(head("*") + row(m, "05-May"))), OutputForm::none);
  // Found by fuzzing: a title may hold the text of an error message.
  m.title =
      "\r\n \xFE"
      "Error: Could'n create file '";
  EXPECT_EQ(output_form(dos_text(head("*") + row(m, "05-May") + closing(1, 0))), OutputForm::listing);
  EXPECT_EQ(output_form(""), OutputForm::none);
}
