// Rules for the text the program reads: letter case, words and numbers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace files {

/// Upper-cases the letters a-z in place; no other byte changes.
void to_upper(std::string& s);

/// The byte with a-z upper-cased.
inline char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

/// True for the bytes that separate words: space, TAB, LF, VT, FF, CR.
inline bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

/// The word at or after `pos`, skipping leading blanks; `pos` moves past it.
/// Empty when only blanks remain.
inline std::string_view next_word(std::string_view line, size_t& pos) {
  while (pos < line.size() && is_blank(line[pos])) ++pos;
  size_t start = pos;
  while (pos < line.size() && !is_blank(line[pos])) ++pos;
  return line.substr(start, pos - start);
}

/// A decimal number as atol reads it: blanks, one sign, digits; wraps modulo 2^32.
int32_t text_number(std::string_view text);

/// True when text_number finds a digit in `text`: after the blanks and the sign.
bool holds_number(std::string_view text);

/// A decimal number from `least` to `most` in ASCII digits alone (no blank,
/// no sign), into `number`; false for any other text, `number` unchanged.
bool parse_number(std::string_view text, int least, int most, int& number);

/// A text someone typed, quoted for a log line: its first 64 bytes in double
/// quotes ("..." before the closing one when there are more), with each '"'
/// and '\\' as '?', as the log shows control bytes, so that no typed quote
/// ends the quoted text early.
std::string quoted_for_log(std::string_view text);

/// A text up to its first NUL, as a C string holds it.
inline std::string_view c_text(std::string_view s) { return s.substr(0, s.find('\0')); }

}  // namespace files
