/*
 * Reads and rewrites text byte by byte by fixed ASCII ranges, so no result depends on the locale.
 */
#include "files/text_rules.h"

namespace files {

void to_upper(std::string& s) {
  for (char& c : s) c = upper(c);
}

// text_number gives 0 for "0" and "abc" alike; load_user_list tells them apart by this.
bool holds_number(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

int32_t text_number(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t value = 0;
  // Unsigned, so a long number wraps: "4294967295" ends as -1, which is how a negative number
  // written by user_list_text reads back.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10u + uint32_t(text[i] - '0');
  if (negative) value = 0u - value;
  return int32_t(value);
}

bool parse_number(std::string_view text, int least, int most, int& number) {
  if (text.empty()) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    // Holds for `most` up to 214748363: ten times that plus 9 still fits a 32-bit int.
    if (value > most) return false;  // before it could grow past int
  }
  if (value < least) return false;
  number = value;
  return true;
}

std::string quoted_for_log(std::string_view text) {
  std::string out = "\"";
  for (char c : text.substr(0, 64)) out += c == '"' || c == '\\' ? '?' : c;
  // Exactly 64 bytes get no dots.
  out += text.size() > 64 ? "...\"" : "\"";
  return out;
}

}  // namespace files
