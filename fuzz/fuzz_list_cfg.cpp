// LIST.CFG reader: any file gives upper-cased values of one word each, and
// the values parse or name the key they fail.
#include "files/text_rules.h"
#include "fuzz_support.h"
#include "list/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_scratch_dir();
  write_file("LIST.CFG", data, size);
  list::ConfigValues values;
  PROPERTY(list::read_list_cfg(values).ok());
  for (const std::string& value : values) {
    PROPERTY(value.size() <= 254);
    for (char c : value) PROPERTY(!files::is_blank(c) && c != '\0' && !(c >= 'a' && c <= 'z'));
  }
  list::Config config;
  const list::ConfigKey* refused = parse_config(values, config);
  PROPERTY(refused == nullptr || !refusal(*refused, listing::kEnglishErrors).empty());
  if (refused == nullptr)
    PROPERTY(config.max_days >= 1 && config.max_days <= 366 && config.list_dir.size() <= 79 &&
             config.language < listing::kLanguageCount);
  return 0;
}
