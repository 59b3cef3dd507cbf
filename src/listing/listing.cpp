#include "listing/listing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "dos/cp437.h"
#include "files/text_rules.h"
#include "listing/columns.h"

namespace listing {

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

// The most bytes the column that shows `s` writes of a value.
constexpr size_t widest(Shows s) {
  switch (s) {
    case Shows::kNumber:
    case Shows::kSize: return 10;  // an unsigned 32-bit number
    case Shows::kTo:
    case Shows::kExped: return files::width_of(files::kTo);
    case Shows::kRoute: return files::width_of(files::kRoute);
    default: return width(s);  // the marks and the date fill their columns, the title is cut
  }
}
// The longest row: each column at its widest value, its line, and the line end.
constexpr size_t longest_row() {
  size_t n = 3 - 1;  // the line end in place of the last line
  for (const Column& c : kColumns) n += std::max(c.width, widest(c.shows)) + 1;
  return n;
}
static_assert(longest_row() <= kRowRoom, "the longest row fits its room");

// The text of a text field: up to its NUL, at most its width.
std::string_view field_text(const files::RecordView& rec, files::Field f) {
  return {rec.text(f), strnlen(rec.text(f), files::width_of(f))};
}

// The route, up to its NUL, cut at a full stop in its first 8 bytes.
std::string_view cut_route(const files::RecordView& rec) {
  const std::string_view route = field_text(rec, files::kRoute);
  return route.substr(0, route.substr(0, 8).find('.'));
}

// A one-byte mark: a NUL would show as nothing, so it is a blank.
char shown_mark(char c) { return c == '\0' ? ' ' : shown_byte(c); }

// A call field names the user: its text, up to its NUL, is the call with a-z as A-Z.
bool names_user(const std::string& call, const files::RecordView& rec, files::Field f) {
  const std::string_view text = field_text(rec, f);
  if (text.empty() || text.size() != call.size()) return false;
  for (size_t i = 0; i < text.size(); ++i)
    if (files::upper(text[i]) != call[i]) return false;
  return true;
}

// The sender or the addressee is the user.
bool to_or_from_user(const ListingState& state, const files::RecordView& rec) {
  return names_user(state.call, rec, files::kExped) || names_user(state.call, rec, files::kTo);
}

// The LC groups made ready for lookups, once.
const files::GroupSet& group_set(ListingState& state) {
  if (!state.group_set) state.group_set.emplace(state.groups);
  return *state.group_set;
}

// The LC line's groups after its lead: a blank before a line's first and a
// comma before each other; past 68 characters after its lead, a line goes on
// in a new one that starts with 4 blanks.
void add_lc_groups(std::string& head, const files::GroupList& groups, const dos::TextSink& put) {
  int line_length = 0;  // the characters of the line after its first 4
  for (std::string_view group : groups) {
    if (line_length > 68) {
      head += "\r\n    ";
      line_length = 0;
      // A user may have chosen thousands of groups: the line goes out in pieces.
      if (head.size() > 4096) {
        put(head);
        head.clear();
      }
    }
    head += line_length == 0 ? ' ' : ',';
    size_t at = head.size();
    head += group;
    copy_shown(head.data() + at, group);
    line_length += 1 + int(group.size());
  }
}

}  // namespace

std::string shown(std::string_view text) {
  std::string out(text.size(), ' ');
  copy_shown(out.data(), text);
  return out;
}

bool is_listed(ListingState& state, const unsigned char* raw) {
  const files::RecordView rec(raw);
  const char type = rec.mark(files::kType), status = rec.mark(files::kStatus);
  if (state.read_all) return true;
  if (type == files::kPersonal) return to_or_from_user(state, rec) && status != files::kKilled;
  if (type != files::kBulletin) return false;
  if (to_or_from_user(state, rec)) return status != files::kKilled;
  if (status == files::kKilled) return false;
  if (state.groups.empty()) return true;
  // A user whose one group is 7PLUS gets the bulletins with a D mark, of any route.
  if (state.groups.size() == 1 && state.groups.key(0) == files::kSevenPlusKey) return rec.d_mark();
  // Through the groups, a bulletin with a D mark needs 7PLUS among them.
  if (rec.d_mark() && !group_set(state).contains(files::kSevenPlusKey)) return false;
  return group_set(state).contains(files::group_key(cut_route(rec)));
}

void list_head(const ListingState& state, const dos::TextSink& put) {
  const Texts& t = state.texts();
  std::string head = "\r\n";
  head += t.lc_lead;
  if (state.groups.empty()) head += t.no_groups;
  else if (state.read_all) head += t.read_all;
  else add_lc_groups(head, state.groups, put);
  head += "\r\n";
  head += text_of(kTopRule);
  const HeadingLine& heading = kHeadingLines[state.language];
  head.append(heading.bytes.data(), heading.size);
  head += text_of(kMiddleRule);
  put(head);
}

namespace {

// What the column that shows `s` shows of the record, before it is fitted
// to the column; `scratch` holds the bytes of a number or of the marks.
std::string_view value(Shows s, const files::RecordView& rec, std::string_view date_key, char (&scratch)[10]) {
  switch (s) {
    case Shows::kNumber:
    case Shows::kSize: {
      // As "%lu" of the unsigned 32-bit value.
      const uint32_t v = uint32_t(s == Shows::kNumber ? rec.message_number() : rec.number(files::kSize));
      return {scratch, size_t(std::to_chars(scratch, scratch + sizeof scratch, v).ptr - scratch)};
    }
    case Shows::kMarks:
      scratch[0] = shown_mark(rec.mark(files::kType));
      scratch[1] = shown_mark(rec.mark(files::kStatus));
      scratch[2] = ' ';
      scratch[3] = rec.d_mark() ? files::kDMark : ' ';
      return {scratch, kMarks};
    case Shows::kTo: return field_text(rec, files::kTo);
    case Shows::kExped: return field_text(rec, files::kExped);
    case Shows::kRoute: return cut_route(rec);
    case Shows::kDate: return date_key.substr(0, kDateKeyLength);
    case Shows::kTitle: return field_text(rec, files::kTitle);
  }
  return {};
}

}  // namespace

size_t write_row(char* out, const unsigned char* raw, std::string_view date_key) {
  const files::RecordView rec(raw);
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

void list_row(ListingState& state, const unsigned char* raw, std::string_view date_key) {
  if (state.rows_listed == 0) list_head(state, [&state](std::string_view piece) { state.console.put(piece); });
  char row[kRowRoom];
  state.console.put_dos({row, write_row(row, raw, date_key)});
  ++state.rows_listed;
}

}  // namespace listing
