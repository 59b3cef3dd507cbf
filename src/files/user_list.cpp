#include "files/user_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "files/text_rules.h"

std::string user_list_path(std::string_view dirLIST, std::string_view CALL) {
  std::string path(dirLIST);
  path += '\\';
  path += CALL;
  return path;
}

namespace {

// Where the first byte that ends a word lies among the eight of x (8 when
// none does): a blank or NUL.
size_t word_end(uint64_t x) {
  uint64_t low7 = x & ~kHighs;
  uint64_t tab_to_cr = (low7 + (0x80 - '\t') * kOnes) & ~(low7 + (0x80 - '\r' - 1) * kOnes) & ~x & kHighs;
  return first_flagged(zero_bytes(x) | zero_bytes(x ^ (' ' * kOnes)) | tab_to_cr);
}

}  // namespace

dos::Status load_user_list(std::string_view dos_path, UserList& list) {
  list = UserList{};
  dos::TextReader in;
  dos::Status s = in.open(dos_path);
  list.file = in.id();
  if (!s.ok()) return s;
  std::string_view string;
  s = in.read_line(string);
  if (s.ok()) list.upd_REC = text_number(c_text(string));
  const uint64_t seven_plus = group_key("7PLUS");
  // Each line's first word, after its blanks and up to a blank or NUL, taken eight bytes at a time.
  while (s.ok() && (s = in.read_line(string)).ok()) {
    const char* p = string.data();
    const char* end = p + string.size();
    while (p < end && is_blank(*p)) ++p;
    if (p == end) continue;
    uint64_t x = load_word(p);  // a line is followed by room for this
    size_t n = std::min(word_end(x), size_t(end - p));
    if (n == 0) continue;
    uint64_t key = upper_word(low_bytes(x, std::min<size_t>(n, GroupList::kWidth)));  // its group_key
    list.SELECTED.add_key(key);
    if (n == 5 && key == seven_plus) list.mode_7PLUS = 1;
  }
  return s.kind == dos::Status::kAbsent ? dos::Status{} : s;
}

void user_list_text(int32_t last_REC, const GroupList& groups, const dos::TextSink& put) {
  char piece[4096 + 16];
  size_t n = size_t(std::snprintf(piece, sizeof piece, "%.6lu\n", static_cast<unsigned long>(uint32_t(last_REC))));
  for (std::string_view group : groups) {
    if (n > 4096) {
      put(std::string_view(piece, n));
      n = 0;
    }
    std::memcpy(piece + n, group.data(), group.size());
    n += group.size();
    piece[n++] = '\n';
  }
  put(std::string_view(piece, n));
}

std::string user_list_text(int32_t last_REC, const GroupList& groups) {
  std::string text;
  user_list_text(last_REC, groups, [&text](std::string_view piece) { text += piece; });
  return text;
}

dos::Status write_CALL(const dos::FileId& file, int32_t last_REC, const GroupList& groups) {
  return dos::replace_text_file(
      file, [&](const dos::TextSink& put) { user_list_text(last_REC, groups, put); });
}
