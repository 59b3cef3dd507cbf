// LIST.CFG reader: any file gives upper-cased values of one word each.
#include "fuzz_support.h"
#include "files/text_rules.h"
#include "run/config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_scratch_dir();
  write_file("LIST.CFG", data, size);
  Config config;
  PROPERTY(read_list_cfg(config).ok());
  for (const std::string* value : {&config.list_dir, &config.system_dir, &config.charset}) {
    PROPERTY(value->size() <= 254);
    for (char c : *value) PROPERTY(!is_blank(c) && c != '\0' && !(c >= 'a' && c <= 'z'));
  }
  return 0;
}
