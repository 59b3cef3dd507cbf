// User list file: any file loads into valid groups, and its rewrite loads
// back to the same groups, the same 7PLUS mode and the BBS's number.
#include "fuzz_support.h"
#include "files/text_rules.h"
#include "files/user_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_scratch_dir();
  write_file("PA3XYZ", data, size);
  UserList first;
  PROPERTY(load_user_list(".\\PA3XYZ", first).ok());
  bool has_7plus = false;
  for (std::string_view group : first.SELECTED) {
    PROPERTY(!group.empty() && group.size() <= 6);
    for (char c : group) PROPERTY(!is_blank(c) && c != '\0' && !(c >= 'a' && c <= 'z'));
    has_7plus = has_7plus || group == "7PLUS";
  }
  PROPERTY(first.mode_7PLUS == 0 || (first.mode_7PLUS == 1 && has_7plus));
  int32_t last_REC = int32_t(uint32_t(first.upd_REC) + 1u);
  PROPERTY(write_CALL(first.file, last_REC, first.SELECTED).ok());
  UserList again;
  PROPERTY(load_user_list(".\\PA3XYZ", again).ok());
  PROPERTY(again.upd_REC == last_REC);
  PROPERTY(again.SELECTED == first.SELECTED);
  PROPERTY(again.mode_7PLUS == first.mode_7PLUS);
  return 0;
}
