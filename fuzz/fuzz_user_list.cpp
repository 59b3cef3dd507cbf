// User list file: any file loads into valid groups, and its rewrite loads
// back to the same groups, the same 7PLUS mode and the BBS's number.
#include "fuzz_support.h"
#include "files/text_rules.h"
#include "files/user_list.h"

namespace {
void load(RunState& rs) {
  rs.dirLIST = ".";
  rs.CALL = "PA3XYZ";
  load_user_list(rs);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_scratch_dir();
  write_file("PA3XYZ", data, size);
  RunState first(-1);
  load(first);
  PROPERTY(first.tot_SELEC == int32_t(first.SELECTED.size()));
  bool has_7plus = false;
  for (const std::string& group : first.SELECTED) {
    PROPERTY(!group.empty() && group.size() <= 6);
    for (char c : group) PROPERTY(!is_blank(c) && c != '\0' && !(c >= 'a' && c <= 'z'));
    has_7plus = has_7plus || group == "7PLUS";
  }
  PROPERTY(first.mode_7PLUS == 0 || (first.mode_7PLUS == 1 && has_7plus));

  first.last_REC = int32_t(uint32_t(first.upd_REC) + 1u);
  write_CALL(first);
  PROPERTY(first.console.text().empty());
  RunState again(-1);
  load(again);
  PROPERTY(again.upd_REC == first.last_REC);
  PROPERTY(again.SELECTED == first.SELECTED);
  PROPERTY(again.mode_7PLUS == first.mode_7PLUS);
  return 0;
}
