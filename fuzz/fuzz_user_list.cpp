// User list file: any file loads into valid groups, and its rewrite loads
// back to the same groups, the same 7PLUS mode and the BBS's number.
#include "files/text_rules.h"
#include "files/user_list.h"
#include "fuzz_support.h"
#include "helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_scratch_dir();
  write_file("PA3XYZ", data, size);
  files::UserListFile first;
  PROPERTY(load_user_list(".\\PA3XYZ", first).ok());
  bool seven_plus = false;
  for (std::string_view group : first.groups) {
    PROPERTY(!group.empty() && group.size() <= 6);
    for (char c : group) PROPERTY(!files::is_blank(c) && c != '\0' && !(c >= 'a' && c <= 'z'));
    seven_plus = seven_plus || group == "7PLUS";
  }
  PROPERTY(has_7plus(first.groups) == seven_plus);
  int32_t last_number = int32_t(uint32_t(first.number) + 1u);
  PROPERTY(rewrite_user_list(first.file, last_number, first.groups).ok());
  files::UserListFile again;
  PROPERTY(load_user_list(".\\PA3XYZ", again).ok());
  PROPERTY(again.number == last_number);
  PROPERTY(again.groups == first.groups);
  return 0;
}
