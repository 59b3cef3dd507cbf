#include "files/user_list.h"

#include <cstdio>

#include "files/text_rules.h"

std::string user_list_path(const RunState& rs) { return rs.dirLIST + "\\" + rs.CALL; }

void load_user_list(RunState& rs) {
  rs.tot_SELEC = 0;
  dos::TextReader in;
  if (!in.open(user_list_path(rs))) return;
  std::string string;
  if (in.read_line(string)) rs.upd_REC = text_number(c_text(string));
  while (in.read_line(string)) {
    size_t pos = 0;
    std::string_view temp2 = next_word(c_text(string), pos);
    if (temp2.empty()) continue;
    std::string group(temp2.substr(0, 6));
    to_upper(group);
    rs.SELECTED.push_back(group);
    if (same_text(temp2, "7PLUS")) rs.mode_7PLUS = 1;
    ++rs.tot_SELEC;
  }
}

std::string user_list_text(const RunState& rs) {
  char number[16];
  std::snprintf(number, sizeof number, "%.6lu\n", static_cast<unsigned long>(uint32_t(rs.last_REC)));
  std::string text = number;
  for (int32_t i = 0; i < rs.tot_SELEC; ++i) text += rs.SELECTED[size_t(i)] + "\n";
  return text;
}

void write_CALL(RunState& rs) {
  std::string temp1 = user_list_path(rs);
  if (!dos::replace_text_file(temp1, user_list_text(rs)))
    rs.console.putf("\r\n \xFE" "Error: Could'n create file '%s'.\r\n\a", temp1.c_str());
}
