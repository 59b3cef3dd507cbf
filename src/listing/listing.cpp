#include "listing/listing.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "dos/cp437.h"
#include "files/text_rules.h"
#include "listing/columns.h"

namespace {

// A rule of the table: a run of ─ as wide as each column, joined by `joint`.
constexpr std::array<char, rule_width() + 2> rule(char joint) {
  std::array<char, rule_width() + 2> line{};
  size_t at = 0;
  for (const Column& c : kColumns) {
    if (at != 0) line[at++] = joint;
    for (size_t i = 0; i < c.width; ++i) line[at++] = cp437::kRule;
  }
  line[at++] = '\r';
  line[at] = '\n';
  return line;
}

// The heading line of a language: each heading filled to its column's
// width, then the column's line; the last heading alone. The lines of every
// language are made once as the program is built.
struct HeadingLine {
  std::array<char, rule_width() + 2> bytes;  // a heading is at most as wide as its column
  size_t size;
};
constexpr HeadingLine heading_line(const Texts& t) {
  HeadingLine line{};
  size_t& at = line.size;
  for (size_t k = 0; k < kColumnCount; ++k) {
    for (char h : t.headings[k]) line.bytes[at++] = h;
    if (k + 1 == kColumnCount) break;
    for (size_t i = t.headings[k].size(); i < kColumns[k].width; ++i) line.bytes[at++] = ' ';
    line.bytes[at++] = cp437::kLine;
  }
  line.bytes[at++] = '\r';
  line.bytes[at++] = '\n';
  return line;
}
constexpr auto kHeadingLines = [] {
  std::array<HeadingLine, kLanguageCount> lines{};
  for (size_t i = 0; i < kLanguageCount; ++i) lines[i] = heading_line(kTexts[i]);
  return lines;
}();

// The rules, made once as the program is built.
constexpr auto kTopRule = rule(cp437::kTopJoint), kMiddleRule = rule(cp437::kCrossJoint);
constexpr std::string_view text_of(const auto& line) { return {line.data(), line.size()}; }

// The marks column's four bytes: type, status, a blank, the D mark.
constexpr size_t kMarks = 4;
// A date key's length: it fills the Datum column.
constexpr size_t kDateKeyLength = 6;

// The writers below widen the numbers and the calls and the route, fill the
// marks and the date, and cut the title: as the table says.
constexpr bool written_as_the_table_says() {
  for (const Column& c : kColumns) {
    const TooLong written = c.shows == Shows::kMarks || c.shows == Shows::kDate ? TooLong::kNever
                            : c.shows == Shows::kTitle                          ? TooLong::kIsCut
                                                                                : TooLong::kWidens;
    if (c.too_long != written) return false;
  }
  return true;
}
static_assert(written_as_the_table_says());

// The bytes of a record's text fields are read eight at a time (load_word):
// every read stays inside the record's 194 bytes, whose last text field ends
// at 194.

// The first of eight bytes that is NUL, or also `stop`, or 8.
size_t first_of(uint64_t x, unsigned char stop = 0) {
  uint64_t hits = swar::zero_bytes(x);
  if (stop != 0) hits |= swar::bytes_equal(x, stop);
  return swar::first_flagged(hits);
}

// The length of a field's NUL-ended text of at most `max` bytes.
size_t text_length(const char* field, size_t max) {
  for (size_t i = 0; i < max; i += 8) {
    size_t n = first_of(swar::load_word(field + i));
    if (n < 8) return std::min(max, i + n);
  }
  return max;
}

// Writes a row into its room.
struct RowWriter {
  char* end;

  // A text field of `n` bytes, copied at the field's full width (the row has
  // room) and shown as the terminal is to be sent it.
  template <size_t Width>
  void text(const char* field, size_t n) {
    std::memcpy(end, field, Width);
    if (has_control(field, n))
      for (size_t k = 0; k < n; ++k) end[k] = shown_byte(end[k]);
    end += n;
  }
  // As "%-{width}s│" for a call field of 7 bytes.
  void call_column(const char* field, size_t width) {
    size_t n = std::min<size_t>(first_of(swar::load_word(field)), 7);
    text<8>(field, n);
    pad(n, width);
  }
  // As "%-{width}lu│" for the unsigned 32-bit value, two digits at a time.
  void column(int32_t value, size_t width) {
    static const char pairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    char digits[20] = {};  // right-aligned in the first 10, so that 10 can be copied from any start
    char* p = digits + 10;
    uint32_t v = uint32_t(value);
    for (; v >= 100; v /= 100) {
      p -= 2;
      std::memcpy(p, pairs + 2 * (v % 100), 2);
    }
    if (v >= 10) {
      p -= 2;
      std::memcpy(p, pairs + 2 * v, 2);
    } else {
      *--p = char('0' + v);
    }
    size_t n = size_t(digits + 10 - p);
    std::memcpy(end, p, 10);  // at a fixed size: the row has room
    end += n;
    pad(n, width);
  }
  // Blanks up to a width of at most 8, then the column's line.
  void pad(size_t n, size_t width) {
    if (n < width) {
      std::memcpy(end, "        ", 8);
      end += width - n;
    }
    *end++ = cp437::kLine;
  }
};

// The room the writer above needs: the widest value of each column, and
// the bytes a column's copies and blanks may store past its start.
constexpr size_t widest(Shows s) {
  switch (s) {
    case Shows::kNumber: case Shows::kSize: return 10;  // an unsigned 32-bit number
    case Shows::kTo: case Shows::kExped: return width_of(kTo);
    case Shows::kRoute: return width_of(kRoute);
    default: return width(s);  // the marks and the date fill their columns, the title is cut
  }
}
constexpr size_t stored(const Column& c) {
  const size_t copied = c.shows == Shows::kRoute ? width_of(kRoute) : c.shows == Shows::kTo || c.shows == Shows::kExped ? 8 : 10;
  return std::max(copied, c.width + 8);  // a copy at a fixed size, or blanks stored 8 at a time
}
constexpr size_t room_needed() {
  size_t at = 0, room = 0;
  for (const Column& c : kColumns) {
    room = std::max(room, at + stored(c));
    at += std::max(c.width, widest(c.shows)) + 1;
  }
  return std::max(room, at - 1 + 3);  // the line end in place of the last line
}
static_assert(room_needed() <= kRowRoom, "the longest row fits its room");
constexpr bool blanks_fit_one_store() {
  for (const Column& c : kColumns)
    if (c.too_long != TooLong::kIsCut && c.width > 8) return false;
  return true;
}
static_assert(blanks_fit_one_store(), "pad fills at most 8 blanks");

// A one-byte mark: a NUL would show as nothing, so it is a blank.
char shown_mark(char c) { return c == '\0' ? ' ' : shown_byte(c); }

// A call field of 7 bytes as one number: its text up to its NUL, upper-cased.
uint64_t call_field_key(const unsigned char* field) {
  const uint64_t x = swar::load_bytes(field, 7);
  // The first NUL ends the text; the eighth byte is always one.
  return swar::upper_word(swar::low_bytes(x, swar::first_flagged(swar::zero_bytes(x))));
}

// The user's call in the same form; one that cannot fit a field matches none.
// Its first bytes with bit 5 set also serve a quick test: a field whose first
// bytes differ from them there too names someone else.
CallKey call_key(std::string_view call) {
  if (call.empty() || call.size() > 7) return {~uint64_t(0), 0, 0};
  const uint64_t x = swar::load_bytes(call.data(), call.size());
  uint32_t mask = uint32_t((uint64_t(1) << (8 * std::min<size_t>(call.size() + 1, 4))) - 1);
  return {swar::upper_word(x), (uint32_t(x) | 0x20202020u) & mask, mask};
}

bool call_field_matches(const CallKey& call, const unsigned char* field) {
  const uint32_t first = uint32_t(swar::load_bytes(field, 4));
  return ((first | 0x20202020u) & call.quick_mask) == call.quick && call_field_key(field) == call.key;
}

// The sender or the addressee is the user: whole texts in which a-z equal A-Z.
bool to_or_from_user(ListingState& rs, RecordView rec) {
  if (!rs.call_key) rs.call_key = call_key(rs.call);
  const auto field = [&rec](Field f) { return reinterpret_cast<const unsigned char*>(rec.text(f)); };
  return call_field_matches(*rs.call_key, field(kExped)) || call_field_matches(*rs.call_key, field(kTo));
}

// The route of a record's bytes, cut at a full stop in its first 8 bytes, as
// a group_key: a route of 7 or more bytes can equal no group.
uint64_t cut_route_key(RecordView rec) {
  size_t n = first_of(swar::load_word(rec.text(kRoute)), '.');
  if (n == 0 || n > 6) return 0;
  return swar::upper_word(swar::low_bytes(swar::load_word(rec.text(kRoute)), n));
}

// The LC groups made ready for lookups, once.
const GroupSet& group_set(ListingState& rs) {
  if (!rs.group_set) rs.group_set.emplace(rs.groups);
  return *rs.group_set;
}

}  // namespace

std::string shown(std::string_view text) {
  std::string out(text.size(), ' ');
  copy_shown(out.data(), text);
  return out;
}

bool is_listed(ListingState& rs, const unsigned char* raw) {
  const RecordView rec(raw);
  const char type = rec.mark(kType), status = rec.mark(kStatus);
  if (rs.read_all) return true;
  if (type == kPersonal) return to_or_from_user(rs, rec) && status != kKilled;
  if (type != kBulletin) return false;
  if (to_or_from_user(rs, rec)) return status != kKilled;
  if (status == kKilled) return false;
  if (rs.groups.empty()) return true;
  // A user whose one group is 7PLUS gets the bulletins with a D mark, of any route.
  if (rs.groups.size() == 1 && rs.groups.key(0) == kSevenPlusKey) return rec.d_mark();
  // Through the groups, a bulletin with a D mark needs 7PLUS among them.
  if (rec.d_mark() && !group_set(rs).contains(kSevenPlusKey)) return false;
  return group_set(rs).contains(cut_route_key(rec));
}

void list_head(const ListingState& rs, const dos::TextSink& put) {
  const Texts& t = rs.texts();
  std::string head = "\r\n";
  head += t.lc_lead;
  if (rs.groups.empty()) {
    head += t.no_groups;
  } else if (rs.read_all) {
    head += t.read_all;
  } else {
    int column = 0;
    for (std::string_view group : rs.groups) {
      if (column > 68) {
        head += "\r\n    ";
        column = 0;
        // A user may have chosen thousands of groups: the line goes out in pieces.
        if (head.size() > 4096) {
          put(head);
          head.clear();
        }
      }
      head += column == 0 ? ' ' : ',';
      size_t at = head.size();
      head += group;
      copy_shown(head.data() + at, group);
      column += 1 + int(group.size());
    }
  }
  head += "\r\n";
  head += text_of(kTopRule);
  const HeadingLine& heading = kHeadingLines[rs.language];
  head.append(heading.bytes.data(), heading.size);
  head += text_of(kMiddleRule);
  put(head);
}

namespace {

// Most rows have every value within its column: then the row is a run of
// 8-byte stores at fixed places, each a column's text, its blanks and its
// line, and the next column's store overwrites the bytes after that line.
constexpr size_t kTitleAt = place(Shows::kTitle);

// A column of `w` as one 8-byte store: blanks, the column's line at byte w,
// blanks after it.
constexpr uint64_t blanks_then_line(size_t w) {
  return (0x20 * swar::kOnes & ~(uint64_t(0xFF) << (8 * w))) | uint64_t(uint8_t(cp437::kLine)) << (8 * w);
}
// Each column written as one store holds its width and its line in 8 bytes.
constexpr bool fits_one_store(Shows s) { return width(s) + 1 <= 8; }
static_assert(fits_one_store(Shows::kNumber) && fits_one_store(Shows::kMarks) && fits_one_store(Shows::kSize) &&
              fits_one_store(Shows::kTo) && fits_one_store(Shows::kRoute) && fits_one_store(Shows::kExped) &&
              fits_one_store(Shows::kDate));
static_assert(width(Shows::kMarks) >= kMarks && width(Shows::kDate) >= kDateKeyLength);

// The decimal text of 0-999 in the low bytes with its length in the high
// byte, and the three digits of 000-999: a number below 1,000,000 is written
// from two lookups instead of a division per digit.
struct Digits {
  uint32_t text[1000];
  uint32_t padded[1000];
};
constexpr Digits make_digits() {
  Digits d{};
  for (uint32_t v = 0; v < 1000; ++v) {
    const uint32_t c[3] = {'0' + v / 100, '0' + v / 10 % 10, '0' + v % 10};
    d.padded[v] = c[0] | c[1] << 8 | c[2] << 16;
    d.text[v] = v >= 100 ? d.padded[v] | 3u << 24 : v >= 10 ? (c[1] | c[2] << 8 | 2u << 24) : (c[2] | 1u << 24);
  }
  return d;
}
constexpr Digits kDigits = make_digits();
static_assert(too_wide(width(Shows::kNumber)) <= 1000000 && too_wide(width(Shows::kSize)) <= 1000000,
              "number_word writes numbers below 1,000,000");

// The bytes of the title the frame copies: its column's width in whole words.
constexpr size_t kTitleCopied = (width(Shows::kTitle) + 7) & ~size_t(7);
static_assert(kTitleCopied <= width_of(kTitle), "the title's copy stays inside its field");
static_assert(kTitleAt + kTitleCopied + 3 <= kRowRoom, "the framed row fits its room");

// A column of a number below 1,000,000 as one word: its digits, then the
// blanks and the line of `blanks_then_line` that come after them.
uint64_t number_word(uint32_t v, uint64_t blanks_then_line) {
  const uint32_t high = v / 1000, low = v - high * 1000;
  uint64_t text;
  size_t n;
  if (high == 0) {
    text = kDigits.text[low] & 0xFFFFFF;
    n = kDigits.text[low] >> 24;
  } else {
    n = kDigits.text[high] >> 24;
    text = (kDigits.text[high] & 0xFFFFFF) | uint64_t(kDigits.padded[low]) << (8 * n);
    n += 3;
  }
  return text | (blanks_then_line & ~swar::low_bytes(~uint64_t(0), n));
}

// A column of `w` at p: the n bytes (at most w) of `text`, shown, then blanks
// and the line.
template <size_t W>
void put_column(char* p, uint64_t text, size_t n) {
  const uint64_t keep = swar::low_bytes(~uint64_t(0), n);
  const uint64_t word = (text & keep) | (blanks_then_line(W) & ~keep);
  swar::store_word(p, word);
  if ((control_bytes(text) & keep) != 0)  // the lowest control byte is always flagged
    for (size_t k = 0; k < n; ++k) p[k] = shown_byte(p[k]);
}

// The length of a text of at most `max` bytes (up to its NUL) in one pass of
// eight bytes at a time, and whether it is clean: a NUL is a control byte
// too, so the first byte flagged ends the text when it is a NUL and makes it
// unclean when it is not.
size_t clean_length(const char* text, size_t max, bool& clean) {
  for (size_t i = 0; i < max; i += 8) {
    const uint64_t flags = control_bytes(swar::load_word(text + i));
    if (flags == 0) continue;
    size_t at = i + swar::first_flagged(flags);
    if (at >= max) break;
    clean = text[at] == '\0';
    return clean ? at : text_length(text, max);
  }
  clean = true;
  return max;
}

// The row in the fixed frame, when every value fits its column: its length;
// 0 when one does not.
size_t framed_row(const RecordView& rec, std::string_view date_key, char* r) {
  using S = Shows;
  const uint32_t number = uint32_t(rec.message_number()), size = uint32_t(rec.number(kSize));
  const uint64_t to = swar::load_word(rec.text(kTo)), route = swar::load_word(rec.text(kRoute)),
                 exped = swar::load_word(rec.text(kExped));
  const size_t to_n = first_of(to), route_n = first_of(route, '.'), exped_n = first_of(exped);
  if (number >= too_wide(width(S::kNumber)) || size >= too_wide(width(S::kSize)) || to_n > width(S::kTo) ||
      route_n > width(S::kRoute) || exped_n > width(S::kExped))
    return 0;
  const uint64_t number_column = number_word(number, blanks_then_line(width(S::kNumber)));
  swar::store_word(r + place(S::kNumber), number_column);
  const uint64_t marks = uint64_t(uint8_t(shown_mark(rec.mark(kType)))) |
                         uint64_t(uint8_t(shown_mark(rec.mark(kStatus)))) << 8 | uint64_t(' ') << 16 |
                         uint64_t(rec.d_mark() ? kDMark : ' ') << 24 |
                         (blanks_then_line(width(S::kMarks)) & ~swar::low_bytes(~uint64_t(0), kMarks));
  swar::store_word(r + place(S::kMarks), marks);
  const uint64_t size_column = number_word(size, blanks_then_line(width(S::kSize)));
  swar::store_word(r + place(S::kSize), size_column);
  put_column<width(S::kTo)>(r + place(S::kTo), to, to_n);
  put_column<width(S::kRoute)>(r + place(S::kRoute), route, route_n);
  put_column<width(S::kExped)>(r + place(S::kExped), exped, exped_n);
  uint64_t date = swar::load_bytes(date_key.data(), kDateKeyLength);
  date |= blanks_then_line(width(S::kDate)) & ~swar::low_bytes(~uint64_t(0), kDateKeyLength);
  swar::store_word(r + place(S::kDate), date);
  const char* title = rec.text(kTitle);
  bool clean = true;
  const size_t title_n = clean_length(title, width(S::kTitle), clean);  // the title is cut at its column's width
  std::memcpy(r + kTitleAt, title, kTitleCopied);                      // at a fixed size: the row has room
  if (!clean)
    for (size_t k = 0; k < title_n; ++k) r[kTitleAt + k] = shown_byte(r[kTitleAt + k]);
  std::memcpy(r + kTitleAt + title_n, "\r\r\n", 3);  // as the console writes a line end
  return kTitleAt + title_n + 3;
}

}  // namespace

size_t write_row(char* out, const unsigned char* raw, std::string_view date_key) {
  const RecordView rec(raw);
  if (size_t n = framed_row(rec, date_key, out); n != 0) return n;
  // A value wider than its column widens it, and moves the rest of the row.
  using S = Shows;
  RowWriter row{out};
  row.column(rec.message_number(), width(S::kNumber));
  *row.end++ = shown_mark(rec.mark(kType));
  *row.end++ = shown_mark(rec.mark(kStatus));
  *row.end++ = ' ';
  *row.end++ = rec.d_mark() ? kDMark : ' ';
  row.pad(kMarks, width(S::kMarks));
  row.column(rec.number(kSize), width(S::kSize));
  row.call_column(rec.text(kTo), width(S::kTo));
  // The route, cut at a full stop in its first 8 bytes.
  size_t route = first_of(swar::load_word(rec.text(kRoute)), '.');
  if (route == 8) route = text_length(rec.text(kRoute), width_of(kRoute));
  row.text<width_of(kRoute)>(rec.text(kRoute), route);
  row.pad(route, width(S::kRoute));
  row.call_column(rec.text(kExped), width(S::kExped));
  std::memcpy(row.end, date_key.data(), kDateKeyLength);
  row.end += kDateKeyLength;
  row.pad(kDateKeyLength, width(S::kDate));
  // The title is cut at its column's width.
  row.text<width(S::kTitle)>(rec.text(kTitle), text_length(rec.text(kTitle), width(S::kTitle)));
  std::memcpy(row.end, "\r\r\n", 3);  // as the console writes a line end
  row.end += 3;
  return size_t(row.end - out);
}

void list_row(ListingState& rs, const unsigned char* raw, std::string_view date_key) {
  if (rs.rows_listed == 0) list_head(rs, [&rs](std::string_view piece) { rs.console.put(piece); });
  // Written where the console sends it from.
  rs.console.end_write(write_row(rs.console.begin_write(kRowRoom), raw, date_key));
  ++rs.rows_listed;
}
