// LIST.CFG's keys as the program's table holds them, and as the docs show them.
#include "list/config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fixture.h"

using namespace fixture;

namespace {

// LIST.CFG of these bytes as the program reads it from its current directory.
list::ConfigValues read_from(const std::string& bytes) {
  TempDir dir;
  dir.write("LIST.CFG", bytes);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path);
  list::ConfigValues values;
  const dos::Status s = list::read_list_cfg(values);
  std::filesystem::current_path(before);
  EXPECT_TRUE(s.ok());
  return values;
}

}  // namespace

// The README shows examples/LIST.CFG as it stands, and that file gives every
// key of the table a value the key takes.
TEST(ConfigKeys, TheReadmeShowsTheExampleWhichSetsEveryKey) {
  const std::string example = source_file("examples/LIST.CFG"), readme = source_file("README.md");
  ASSERT_FALSE(example.empty());
  const std::string lead = "(`examples/LIST.CFG`):\n\n```\n";
  size_t at = readme.find(lead);
  ASSERT_NE(at, std::string::npos) << "the README's LIST.CFG block";
  at += lead.size();
  EXPECT_EQ(readme.substr(at, readme.find("```", at) - at), example);

  const list::ConfigValues values = read_from(example);
  for (size_t k = 0; k < list::kConfigKeys.size(); ++k) EXPECT_FALSE(values[k].empty()) << list::kConfigKeys[k].name;
  list::Config config;
  EXPECT_EQ(list::parse_config(values, config), nullptr);
}

// Without a line a key takes its fallback, which must be a value it takes;
// each key is matched over as many characters as the table says.
TEST(ConfigKeys, FallbacksAndMatching) {
  list::Config config;
  ASSERT_EQ(list::parse_config(list::ConfigValues{}, config), nullptr);
  EXPECT_EQ(config.charset, dos::Charset::kCP437);
  EXPECT_FALSE(config.since_last_run);
  EXPECT_EQ(config.max_days, 7);
  EXPECT_EQ(config.language, 0u);
  EXPECT_EQ(config.list_dir, "");
  for (size_t k = 0; k < list::kConfigKeys.size(); ++k) {
    const list::ConfigKey& key = list::kConfigKeys[k];
    const std::string shortest(key.name.substr(0, key.matched));
    EXPECT_EQ(read_from(shortest + "X " + std::string(key.fallback.empty() ? "V" : key.fallback) + "\n")[k],
              key.fallback.empty() ? "V" : key.fallback)
        << key.name;
    // One character short of them names no key: "LISTDIR" without its colon, "SYSTEM".
    EXPECT_EQ(read_from(shortest.substr(0, key.matched - 1) + " V\n")[k], "") << key.name;
  }
}

// Each value a key takes (a language of HEADINGS: among them) is named by the
// README, list.1 and examples/LIST.CFG, so a value added to the program is
// added to the docs too.
TEST(ConfigKeys, TheDocsNameEveryValueOfEachKey) {
  const std::string readme = source_file("README.md"), page = source_file("man/list.1"),
                    example = source_file("examples/LIST.CFG");
  for (const list::ConfigKey& key : list::kConfigKeys) {
    for (std::string_view choice : key.choices) {
      if (choice.empty()) continue;
      const std::string value(choice);
      std::string in_roff;  // as the page writes it: a hyphen as \-
      for (char c : value) in_roff += c == '-' ? "\\-" : std::string(1, c);
      EXPECT_NE(readme.find("`" + value + "`"), std::string::npos) << key.name << " " << value << " in README.md";
      EXPECT_NE(page.find("\n.B " + in_roff + "\n"), std::string::npos) << key.name << " " << value << " in list.1";
      EXPECT_NE(example.find(" " + value), std::string::npos) << key.name << " " << value << " in examples/LIST.CFG";
    }
  }
}
