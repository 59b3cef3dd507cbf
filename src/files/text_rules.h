// Rules for the text the program reads: letter case, words and numbers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

/// Upper-cases the letters a-z in place; no other byte changes.
void to_upper(std::string& s);

/// The byte with a-z upper-cased.
inline char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

/// Whole-string comparison of a text with a NUL-ended one (read no further than
/// its NUL) in which a-z equal A-Z; every other byte must match.
inline bool same_text(std::string_view a, const char* b) {
  for (char c : a) {
    if (c != *b && (*b == '\0' || upper(c) != upper(*b))) return false;
    ++b;
  }
  return *b == '\0';
}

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

/// The first word of a line's text up to its first NUL: next_word on c_text.
inline std::string_view first_word(std::string_view line) {
  // The bytes that end a word: the blanks and NUL.
  static constexpr auto ends = [] {
    std::array<bool, 256> e{};
    for (char c : {' ', '\t', '\n', '\v', '\f', '\r', '\0'}) e[static_cast<unsigned char>(c)] = true;
    return e;
  }();
  const char* p = line.data();
  const char* end = p + line.size();
  while (p < end && is_blank(*p)) ++p;
  const char* start = p;
  while (p < end && !ends[static_cast<unsigned char>(*p)]) ++p;
  return {start, size_t(p - start)};
}

/// A text up to its first NUL, as a C string holds it.
inline std::string_view c_text(std::string_view s) { return s.substr(0, s.find('\0')); }
