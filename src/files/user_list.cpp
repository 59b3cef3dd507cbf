#include "files/user_list.h"

#include <algorithm>
#include <cstdio>

#include "files/text_rules.h"

std::string user_list_path(std::string_view dirLIST, std::string_view CALL) {
  std::string path(dirLIST);
  path += '\\';
  path += CALL;
  return path;
}

dos::Status load_user_list(std::string_view dos_path, UserList& list) {
  list = UserList{};
  dos::TextReader in;
  dos::Status s = in.open(dos_path);
  list.file = in.id();
  if (!s.ok()) return s;
  std::string_view string;
  s = in.read_line(string);
  if (s.ok()) list.upd_REC = text_number(c_text(string));
  while (s.ok() && (s = in.read_line(string)).ok()) {
    std::string_view temp2 = first_word(string);
    if (temp2.empty()) continue;
    list.SELECTED.add_upper(temp2);
    if (temp2.size() == 5 && same_text(temp2, "7PLUS")) list.mode_7PLUS = 1;
  }
  return s.kind == dos::Status::kAbsent ? dos::Status{} : s;
}

std::string user_list_text(int32_t last_REC, const GroupList& groups) {
  char number[16];
  std::snprintf(number, sizeof number, "%.6lu\n", static_cast<unsigned long>(uint32_t(last_REC)));
  std::string text = number;
  size_t size = text.size();
  for (std::string_view group : groups) size += group.size() + 1;
  text.reserve(size);
  for (std::string_view group : groups) {
    text += group;
    text += '\n';
  }
  return text;
}

dos::Status write_CALL(const dos::FileId& file, int32_t last_REC, const GroupList& groups) {
  return dos::replace_text_file(file, user_list_text(last_REC, groups));
}
