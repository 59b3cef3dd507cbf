// The user's name from the host BBS's user file INF.SYS.
#include "files/user_record.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fixture.h"

using namespace fixture;
using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

// The name shown in the no-messages line for this INF.SYS and index.
std::string name_shown(const std::string& inf_bytes, const std::string& index) {
  Bbs bbs;
  // With no messages and no user list file, the output is the no-messages line alone, counting 0
  // groups: what stands between its fixed lead and tail is the name.
  bbs.messages(0, {});
  bbs.dir.write("BBS/INF.SYS", inf_bytes);
  Result r = bbs.run("PA3XYZ-1", "0", index);
  EXPECT_EQ(r.status, 0);
  const std::string lead = kDutch.none, tail = kDutch.none_groups + "0\r\r\n"s;
  EXPECT_EQ(r.out.substr(0, lead.size()), lead);
  // The min keeps the start at 0 when the output is shorter than the tail; the subtraction would
  // otherwise wrap and substr throw.
  EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), tail.size())), tail);
  return r.out.substr(lead.size(), r.out.size() - lead.size() - tail.size());
}

}  // namespace

TEST(UserRecord, TheNameFieldOfTheIndexedRecord) {
  const std::string three = inf({"Jan de Vries", "Piet", "Klaas"});
  struct Case {
    // A cut file gives what is left of the name: 360 + 139 + 6 bytes hold record 0 and six bytes
    // of record 1's name, which starts 139 bytes in, hence "ABCDEF".
    std::string bytes;
    // Passed as text: leading white space is skipped and a word without digits counts as 0.
    std::string index;
    // Empty when the index is negative or past the last record; the run still ends normally.
    std::string name;
  } cases[] = {
      {three, "0", "Jan de Vries"},
      {three, "2", "Klaas"},
      {three, "text", "Jan de Vries"},
      {three, "3", ""},
      {three, "-1", ""},
      {three, "2147483647", ""},
      {three, "-2147483648", ""},
      {three, "4294967297", "Piet"},  // wraps to 1
      {three, "\r1", "Piet"},
      {three, "\v\f 2", "Klaas"},
      {inf({"ABCDEFGHIJKLMNOPQR"}), "0", "ABCDEFGHIJKLMNOPQR"},
      {inf({"Abcde\0ghij"s}), "0", "Abcde"},
      {inf({"  blanks  "}), "0", "  blanks  "},
      {inf({"Jan", "ABCDEFGHIJ"}).substr(0, 360 + 139 + 6), "1", "ABCDEF"},
      {inf({"Jan"}).substr(0, 139), "0", ""},
      {"", "0", ""},
      {inf({"caf\x82 \xE1\n"}), "0", "caf\x82 \xE1?"},  // a line feed never reaches the terminal
  };
  for (const Case& c : cases) EXPECT_EQ(name_shown(c.bytes, c.index), c.name) << c.index << " " << c.name;
}

TEST(UserRecord, MissingOrDirectoryInfSysEndsTheRunBeforeTheScan) {
  for (bool directory : {false, true}) {
    Bbs bbs;
    fs::remove(bbs.dir / "BBS/INF.SYS");
    if (directory) fs::create_directory(bbs.dir / "BBS/INF.SYS");
    Msg m;
    m.date = bbs.clock.at(0);
    bbs.messages(9, {m});
    // Header number 9 and the lower-case group would both show in a rewrite, so unchanged bytes
    // prove that none took place.
    bbs.dir.write("LISTS/PA3XYZ", "1\nnews\n");
    Result r = bbs.run();
    EXPECT_EQ(r.out, dos_text("\r\n \xFE"
                              "Error: File 'BBS\\INF.SYS' not found.\r\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(bbs.dir.read("LISTS/PA3XYZ"), "1\nnews\n");
  }
}
