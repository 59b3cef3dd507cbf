/*
 * Turns the rows of tab-separated tables into the fixed-size records of the message directory and
 * the user file. Each maker works in two passes over its table: check validates the header and
 * every row and remembers the column places, the first index and, for messages, the highest
 * number; write relies on these, so it must come after check. write rewinds and converts the rows
 * afresh instead of keeping records in memory, so it can still fail on a table that has changed in
 * between. Failures come back as false with a text in `error`.
 */
#include "bbsfile/makers.h"

#include <algorithm>
#include <iterator>

#include "bbsfile/records.h"
#include "bbsfile/text_escapes.h"
#include "bbsfile/times.h"
#include "files/record.h"
#include "files/user_record.h"

namespace bbsfile {

namespace {

std::string column_name(const files::RecordField& f) { return std::string(f.name + 2); }  // without "m_"

// Stores the low 32 bits, lowest byte first, whatever the host's byte order: 258 becomes 02 01 00
// 00, and -1 four bytes FF. `rec` must already reach four bytes past `offset`.
void put_number(std::string& rec, size_t offset, int64_t value) {
  uint32_t v = uint32_t(value);
  for (size_t i = 0; i < 4; ++i) rec[offset + i] = char((v >> (8 * i)) & 0xFF);
}

// A field may be named once: a second column of the same name would be ignored.
bool check_header(const std::vector<std::string>& header, const std::vector<std::string>& known, std::string& error) {
  for (size_t i = 0; i < header.size(); ++i) {
    const std::string& name = header[i];
    // Searches only the columns before this one, so that a name does not find itself.
    if (std::find(header.begin(), header.begin() + long(i), name) != header.begin() + long(i)) {
      error = "field \"" + name + "\" is named twice in the header";
      return false;
    }
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      error = "unknown field \"" + name + "\" in the header (fields:";
      for (const std::string& k : known) error += " " + k;
      error += ")";
      return false;
    }
  }
  return true;
}

std::string where(int line, const std::string& field) {
  return "line " + std::to_string(line) + ", field " + field + ": ";
}

// Gives -1 for a column that the header lacks; callers must test for it before they index a row.
int find_column(const std::vector<std::string>& header, const std::string& name) {
  auto it = std::find(header.begin(), header.end(), name);
  return it == header.end() ? -1 : int(it - header.begin());
}

// The optional index column of row `r`: 0 or 1 first, then each one more;
// `first` takes the first row's.
bool check_index(const std::vector<std::string>& row, int column, size_t r, int line, int64_t& first,
                 std::string& error) {
  // Without an index column `first` keeps what the caller set: 1 for messages, 0 for users.
  if (column < 0) return true;
  int64_t v;
  // `v` is looked at only once read_number has accepted the text. With a first row of 1, the row
  // at r = 2 must say 3; a gap or a repeat is refused.
  bool ok = read_number(row[size_t(column)], 0, 10000000, v) && (r == 0 ? v <= 1 : v == first + int64_t(r));
  if (!ok) {
    error = where(line, "index") + "indexes must count up by one from 0 or 1";
    return false;
  }
  if (r == 0) first = v;
  return true;
}

}  // namespace

// Both dump's tab-separated head and DirmesMaker::check take their names from here, which keeps a
// dump readable for make.
std::vector<std::string> message_columns() {
  std::vector<std::string> names;
  for (const files::RecordField& f : files::kRecordFields) names.push_back(column_name(f));
  return names;
}

bool DirmesMaker::record(const std::vector<std::string>& row, int line, std::string& rec, std::string& error) {
  // `rec` is reused from row to row, so it is cleared first; a field without a column, and the
  // rest of a short text, thus stay zero.
  rec.assign(size_t(files::kRecordSize), '\0');
  for (size_t k = 0; k < std::size(files::kRecordFields); ++k) {
    const files::RecordField& f = files::kRecordFields[k];
    if (columns_[k] < 0) continue;
    const std::string& text = row[size_t(columns_[k])];
    const std::string name = column_name(f);
    if (f.number) {
      int64_t value = 0;
      if (is_time_field(f)) {
        int32_t t = 0;
        std::string why;
        // An empty cell means 0 for a time as for a plain number, and is not parsed.
        if (!text.empty() && !read_time(text, now_, t, why)) {
          error = where(line, name) + why;
          return false;
        }
        value = t;
      } else if (!text.empty() && !read_number(text, INT32_MIN, INT32_MAX, value)) {
        error = where(line, name) + "\"" + text + "\" is no signed 32-bit number";
        return false;
      }
      put_number(rec, f.offset, value);
    } else {
      std::string cp437, why;
      if (!read_text(text, cp437, why)) {
        error = where(line, name) + why;
        return false;
      }
      // A text may fill its field (then it has no NUL), as dump shows such a field.
      if (cp437.size() > f.width) {
        error = where(line, name) + std::to_string(cp437.size()) + " characters, at most " + std::to_string(f.width) +
                " fit";
        return false;
      }
      // Replaces as many bytes as it puts in, so the record keeps its size and later offsets stay
      // right.
      rec.replace(f.offset, cp437.size(), cp437);
    }
  }
  return true;
}

bool DirmesMaker::check(std::string& error) {
  std::vector<std::string> known = message_columns();
  known.insert(known.begin(), "index");
  if (!check_header(table_.header(), known, error)) return false;
  // Filled in the order of kRecordFields, as record() uses one subscript for both.
  columns_.clear();
  for (const files::RecordField& f : files::kRecordFields)
    columns_.push_back(find_column(table_.header(), column_name(f)));
  index_column_ = find_column(table_.header(), "index");
  // Rows count from record 1 unless an index column starts at 0; check_index changes this on the
  // first row.
  first_ = 1;
  highest_ = 0;
  table_.rewind();
  std::vector<std::string> row;
  std::string rec;
  int line = 0;
  for (size_t r = 0; table_.next(row, line, error); ++r) {
    if (!check_index(row, index_column_, r, line, first_, error) || !record(row, line, rec, error)) return false;
    // A row of index 0 is the header record and does not count: with numbers 500, 10 and 12 from
    // index 0 on, the highest is 12.
    if (first_ + int64_t(r) > 0) highest_ = std::max<int64_t>(highest_, files::RecordView(rec.data()).message_number());
  }
  // next returns false at the end of the table as well as on a failure; only `error` tells them
  // apart, so it must be empty on entry.
  return error.empty();
}

bool DirmesMaker::write(const dos::TextSink& put, std::string& error) {
  table_.rewind();
  std::vector<std::string> row;
  std::string rec, header(size_t(files::kRecordSize), '\0');
  int line = 0;
  bool first_row = true;
  put_number(header, files::offset_of(files::kNumber), highest_);
  auto put_header = [&](std::string& h) {
    // A given last number wins over both the highest number found and the one in a row of index 0.
    if (last_) put_number(h, files::offset_of(files::kNumber), *last_);
    put(h);
  };
  while (table_.next(row, line, error)) {
    // Earlier records have already gone to `put` by now, so the caller must discard the output
    // when this returns false.
    if (!record(row, line, rec, error)) return false;
    if (first_row && first_ == 0) {
      put_header(rec);  // the row of index 0 is the header record
    } else {
      if (first_row) put_header(header);
      put(rec);
    }
    first_row = false;
  }
  // A table without rows still yields a header record.
  if (first_row) put_header(header);
  return error.empty();
}

bool InfMaker::name(const std::vector<std::string>& row, int line, std::string& name, std::string& error) {
  std::string why;
  if (!read_text(row[size_t(name_column_)], name, why)) {
    error = where(line, "name") + why;
    return false;
  }
  // Counted after conversion to code page 437, where each character is one byte, however many it
  // took in UTF-8.
  if (name.size() > files::kUserNameWidth) {
    error = where(line, "name") + std::to_string(name.size()) + " characters, at most " +
            std::to_string(files::kUserNameWidth) + " fit";
    return false;
  }
  return true;
}

bool InfMaker::check(std::string& error) {
  if (!check_header(table_.header(), {"index", "name"}, error)) return false;
  name_column_ = find_column(table_.header(), "name");
  index_column_ = find_column(table_.header(), "index");
  // Unlike the message fields this column is required: name() uses its place without a test.
  if (name_column_ < 0) {
    error = "the header names no field \"name\"";
    return false;
  }
  first_ = 0;
  table_.rewind();
  std::vector<std::string> row;
  std::string text;
  int line = 0;
  for (size_t r = 0; table_.next(row, line, error); ++r)
    if (!check_index(row, index_column_, r, line, first_, error) || !name(row, line, text, error)) return false;
  return error.empty();
}

bool InfMaker::write(const dos::TextSink& put, std::string& error) {
  table_.rewind();
  // With indexes from 1, one empty record goes in front, so that each name lands at its own index.
  for (int64_t i = 0; i < first_; ++i) put(std::string(size_t(files::kUserRecordSize), '\0'));
  std::vector<std::string> row;
  std::string text;
  int line = 0;
  while (table_.next(row, line, error)) {
    if (!name(row, line, text, error)) return false;
    std::string rec(size_t(files::kUserRecordSize), '\0');
    rec.replace(size_t(files::kUserNameOffset), text.size(), text);
    put(rec);
  }
  return error.empty();
}

}  // namespace bbsfile
