#include "listing/listing.h"

#include <algorithm>
#include <array>
#include <charconv>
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

// The longest row: each column at its widest value, its line, and the line end.
constexpr size_t widest(Shows s) {
  switch (s) {
    case Shows::kNumber: case Shows::kSize: return 10;  // an unsigned 32-bit number
    case Shows::kTo: case Shows::kExped: return width_of(kTo);
    case Shows::kRoute: return width_of(kRoute);
    default: return width(s);  // the marks and the date fill their columns, the title is cut
  }
}
constexpr size_t longest_row() {
  size_t n = 3 - 1;  // the line end in place of the last line
  for (const Column& c : kColumns) n += std::max(c.width, widest(c.shows)) + 1;
  return n;
}
static_assert(longest_row() <= kRowRoom, "the longest row fits its room");

// The text of a text field: up to its NUL, at most its width.
std::string_view field_text(const RecordView& rec, Field f) { return {rec.text(f), strnlen(rec.text(f), width_of(f))}; }

// The route, up to its NUL, cut at a full stop in its first 8 bytes.
std::string_view cut_route(const RecordView& rec) {
  const std::string_view route = field_text(rec, kRoute);
  return route.substr(0, route.substr(0, 8).find('.'));
}

// A one-byte mark: a NUL would show as nothing, so it is a blank.
char shown_mark(char c) { return c == '\0' ? ' ' : shown_byte(c); }

// A call field names the user: its text, up to its NUL, is the call with a-z as A-Z.
bool names_user(const std::string& call, const RecordView& rec, Field f) {
  const std::string_view text = field_text(rec, f);
  if (text.empty() || text.size() != call.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (upper(text[i]) != call[i]) return false;
  return true;
}

// The sender or the addressee is the user.
bool to_or_from_user(const ListingState& rs, const RecordView& rec) {
  return names_user(rs.call, rec, kExped) || names_user(rs.call, rec, kTo);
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
  return group_set(rs).contains(group_key(cut_route(rec)));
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

// What the column that shows `s` shows of the record, before it is fitted
// to the column; `scratch` holds the bytes of a number or of the marks.
std::string_view value(Shows s, const RecordView& rec, std::string_view date_key, char (&scratch)[10]) {
  switch (s) {
    case Shows::kNumber:
    case Shows::kSize: {
      // As "%lu" of the unsigned 32-bit value.
      const uint32_t v = uint32_t(s == Shows::kNumber ? rec.message_number() : rec.number(kSize));
      return {scratch, size_t(std::to_chars(scratch, scratch + sizeof scratch, v).ptr - scratch)};
    }
    case Shows::kMarks:
      scratch[0] = shown_mark(rec.mark(kType));
      scratch[1] = shown_mark(rec.mark(kStatus));
      scratch[2] = ' ';
      scratch[3] = rec.d_mark() ? kDMark : ' ';
      return {scratch, kMarks};
    case Shows::kTo: return field_text(rec, kTo);
    case Shows::kExped: return field_text(rec, kExped);
    case Shows::kRoute: return cut_route(rec);
    case Shows::kDate: return date_key.substr(0, kDateKeyLength);
    case Shows::kTitle: return field_text(rec, kTitle);
  }
  return {};
}

}  // namespace

size_t write_row(char* out, const unsigned char* raw, std::string_view date_key) {
  const RecordView rec(raw);
  char* end = out;
  for (const Column& c : kColumns) {
    char scratch[10];
    std::string_view text = value(c.shows, rec, date_key, scratch);
    if (c.too_long == TooLong::kIsCut) text = text.substr(0, c.width);
    copy_shown(end, text);
    end += text.size();
    if (c.too_long == TooLong::kIsCut) break;  // the last column, never filled with blanks
    // A shorter value is filled with blanks; a longer one widens its column.
    for (size_t n = text.size(); n < c.width; ++n) *end++ = ' ';
    *end++ = cp437::kLine;
  }
  std::memcpy(end, "\r\r\n", 3);  // as the console writes a line end
  return size_t(end + 3 - out);
}

void list_row(ListingState& rs, const unsigned char* raw, std::string_view date_key) {
  if (rs.rows_listed == 0) list_head(rs, [&rs](std::string_view piece) { rs.console.put(piece); });
  char row[kRowRoom];
  rs.console.put_dos({row, write_row(row, raw, date_key)});
  ++rs.rows_listed;
}
