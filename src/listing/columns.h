// The table's columns, said once: the rules, the heading line and the row
// writer take their widths, places and limits from kColumns (the headings'
// words are in texts.h, one set per language).
#pragma once

#include <cstddef>

namespace listing {

/// What a column shows of the record.
enum class Shows { kNumber, kMarks, kSize, kTo, kRoute, kExped, kDate, kTitle };

/// What a value longer than its column does.
enum class TooLong {
  kWidens,  ///< written whole: it widens its column and moves the rest of the row
  kIsCut,   ///< cut at the column's width (the last column, never filled with blanks)
  kNever,   ///< always as long as its column: the marks, the date key
};

/// One column of the table.
struct Column {
  size_t width;  ///< the least width of its values, of its heading and of its run in the rules
  Shows shows;
  TooLong too_long;
};

/// The table's columns from left to right, each followed by the line │ but the last.
inline constexpr Column kColumns[] = {
    {6, Shows::kNumber, TooLong::kWidens},  // Rec#: the message number
    {4, Shows::kMarks, TooLong::kNever},    // TSLD: type, status, a blank, the D mark
    {5, Shows::kSize, TooLong::kWidens},    // Bytes: the message's size
    {6, Shows::kTo, TooLong::kWidens},      // Aan: the addressee
    {6, Shows::kRoute, TooLong::kWidens},   // BBS: the route, cut at a full stop in its first 8 bytes
    {6, Shows::kExped, TooLong::kWidens},   // Van: the sender
    {6, Shows::kDate, TooLong::kNever},     // Datum: the record's date key
    {33, Shows::kTitle, TooLong::kIsCut},   // OnderWerp: the title
};
inline constexpr size_t kColumnCount = sizeof kColumns / sizeof kColumns[0];

/// The column that shows `s`.
constexpr const Column& column(Shows s) {
  for (const Column& c : kColumns)
    if (c.shows == s) return c;
  throw "no column shows this";  // not a constant expression: a compile error
}
/// The least width of the column that shows `s`.
constexpr size_t width(Shows s) { return column(s).width; }
/// The width of the rules: a row whose values fit their columns is as long.
constexpr size_t rule_width() {
  size_t n = kColumnCount - 1;  // the lines
  for (const Column& c : kColumns) n += c.width;
  return n;
}

static_assert(kColumns[kColumnCount - 1].too_long == TooLong::kIsCut,
              "only the last column is cut, and it is not filled");

}  // namespace listing
