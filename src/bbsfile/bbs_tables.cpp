/*
 * Turns tab-separated text tables into the binary records of the message directory and the user
 * file, and shows record texts and times in a form the same code reads back. TsvFile gives the
 * rows; DirmesMaker and InfMaker turn each row into one record and hand it to a sink. Each maker
 * goes over the table twice: check() validates the rows and stores the column positions and the
 * first index, then write() rewinds and builds the records from them, so check() must succeed
 * first. Failures return false with a message in `error`, which callers must pass in empty.
 */
#include "bbsfile/bbs_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <iterator>

#include "dos/cp437.h"
#include "files/record.h"
#include "files/user_record.h"

namespace {

const char kHex[] = "0123456789ABCDEF";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string column_name(const RecordField& f) { return std::string(f.name + 2); }  // without "m_"

// A whole decimal number that fits 32 bits, signed or unsigned.
bool read_number(std::string_view text, int64_t low, int64_t high, int64_t& value) {
  if (text.empty()) return false;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  // Twelve characters at most keep v below 10^12, so the 64-bit sum cannot overflow before the
  // range is tested. A sign without digits is refused here too.
  if (i == text.size() || text.size() > 12) return false;
  int64_t v = 0;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    v = v * 10 + (text[k] - '0');
  }
  value = text[0] == '-' ? -v : v;
  return value >= low && value <= high;
}

// Stores the low 32 bits, least significant byte first, over four bytes that must already exist in
// `rec`. A negative value keeps its two's complement form: -2 becomes FE FF FF FF.
void put_number(std::string& rec, size_t offset, int64_t value) {
  uint32_t v = uint32_t(value);
  for (size_t i = 0; i < 4; ++i) rec[offset + i] = char((v >> (8 * i)) & 0xFF);
}

// "HH:MM" or "HH:MM:SS" into tm; an empty text is midnight.
bool read_clock(std::string_view text, struct tm& tm) {
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  if (text.empty()) return true;
  int h, m, s = 0, used = 0;
  std::string t(text);
  // %n is not counted in the result and is set only when the whole pattern matched. "12:30"
  // matches two numbers here, so the shorter form is tried and sets `used` to 5. Comparing `used`
  // with the length then refuses trailing characters, as in "12:30x".
  if (std::sscanf(t.c_str(), "%2d:%2d:%2d%n", &h, &m, &s, &used) != 3) {
    used = 0;
    if (std::sscanf(t.c_str(), "%2d:%2d%n", &h, &m, &used) != 2) return false;
  }
  // A leap second (:60) is no time the file's seconds since 1970 can hold apart.
  if (size_t(used) != t.size() || h > 23 || m > 59 || s > 59 || h < 0 || m < 0 || s < 0) return false;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  return true;
}

// `month` must be 1 to 12, since it indexes the array; read_time tests that before it calls.
int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// A field may be named once: a second column of the same name would be ignored.
bool check_header(const std::vector<std::string>& header, const std::vector<std::string>& known, std::string& error) {
  for (size_t i = 0; i < header.size(); ++i) {
    const std::string& name = header[i];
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

// The result is a view into the caller's text, which must outlive it. Only spaces go, not tabs.
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string where(int line, const std::string& field) {
  return "line " + std::to_string(line) + ", field " + field + ": ";
}

// The -1 for an absent column is stored by the makers and must be tested before it is used to
// index a row.
int find_column(const std::vector<std::string>& header, const std::string& name) {
  auto it = std::find(header.begin(), header.end(), name);
  return it == header.end() ? -1 : int(it - header.begin());
}

// The optional index column of row `r`: 0 or 1 first, then each one more;
// `first` takes the first row's.
bool check_index(const std::vector<std::string>& row, int column, size_t r, int line, int64_t& first,
                 std::string& error) {
  if (column < 0) return true;
  int64_t v;
  // With a first index of 1, row r = 2 must hold 3. Without an index column `first` keeps the
  // default the caller set, and that decides where the rows land in the file.
  bool ok = read_number(row[size_t(column)], 0, 10000000, v) && (r == 0 ? v <= 1 : v == first + int64_t(r));
  if (!ok) {
    error = where(line, "index") + "indexes must count up by one from 0 or 1";
    return false;
  }
  if (r == 0) first = v;
  return true;
}

// The local time of `tm` (its date and clock as asked), or false when the
// zone has no such time: a daylight-saving change skips it.
bool local_time(struct tm tm, int64_t& seconds) {
  struct tm asked = tm;
  // With -1 the library decides whether daylight saving applies. In a zone that jumps from 02:00
  // to 03:00, mktime moves 02:30 to another clock time, and the comparison with `asked` shows it.
  // The result -1 is not taken as a failure, because it is also a valid second, the one before
  // 1970 began in UTC.
  tm.tm_isdst = -1;
  seconds = int64_t(mktime(&tm));
  return tm.tm_year == asked.tm_year && tm.tm_mon == asked.tm_mon && tm.tm_mday == asked.tm_mday &&
         tm.tm_hour == asked.tm_hour && tm.tm_min == asked.tm_min && tm.tm_sec == asked.tm_sec;
}

}  // namespace

// Control bytes become \xNN and a backslash is doubled, so a tab or line end inside a field cannot
// split a table row, and read_text can restore the same bytes. Byte 0x09 is shown as \x09.
std::string show_text(std::string_view cp437) {
  std::string out;
  for (char b : cp437) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // bytes, so the comparison uses the unsigned value.
    unsigned char u = static_cast<unsigned char>(b);
    if (u < 0x20 || u == 0x7F) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 0xF];
    } else if (b == '\\') {
      out += "\\\\";
    } else {
      out += cp437_to_utf8(std::string_view(&b, 1));
    }
  }
  return out;
}

bool read_text(std::string_view shown, std::string& cp437, std::string& error) {
  cp437.clear();
  std::string plain;
  // Ordinary characters are gathered and converted as one run, which keeps the bytes of a
  // multi-byte UTF-8 character together. Escaped bytes skip the conversion and go into the result
  // as they are.
  auto flush_plain = [&]() {
    std::string converted;
    if (!utf8_to_cp437(plain, converted)) {
      error = "\"" + plain + "\" is not UTF-8 text that code page 437 can hold";
      return false;
    }
    cp437 += converted;
    plain.clear();
    return true;
  };
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] != '\\') {
      plain += shown[i];
      continue;
    }
    // The run before the escape must be added first, or the bytes would come out in the wrong
    // order.
    if (!flush_plain()) return false;
    if (i + 1 < shown.size() && shown[i + 1] == '\\') {
      cp437 += '\\';
      ++i;
    } else if (i + 3 < shown.size() && shown[i + 1] == 'x' && hex_value(shown[i + 2]) >= 0 &&
               hex_value(shown[i + 3]) >= 0) {
      // \xB3 gives 11 * 16 + 3 = 179. The loop's own step passes the backslash, so `i` moves on by
      // three more.
      cp437 += char(hex_value(shown[i + 2]) * 16 + hex_value(shown[i + 3]));
      i += 3;
    } else {
      error = "a \"\\\" must start \\\\ or \\xNN";
      return false;
    }
  }
  return flush_plain();
}

// With `offset` the text names one exact second, even in the hour that a clock change repeats. An
// offset of 19800 seconds is written +0530. A time that cannot be broken down is shown as its
// plain number, which read_time also accepts.
std::string show_time(int32_t t, bool offset) {
  std::time_t tt = t;
  struct tm tm;
  if (localtime_r(&tt, &tm) == nullptr) return std::to_string(t);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  if (!offset) return text;
  // Historical zones have offsets with seconds (+00:19:32): they are written
  // whole, so that make reads back the same second.
  long off = tm.tm_gmtoff, a = off < 0 ? -off : off;
  char zone[64];
  if (a % 60 != 0)
    std::snprintf(zone, sizeof zone, "%c%02ld%02ld%02ld", off < 0 ? '-' : '+', a / 3600, a / 60 % 60, a % 60);
  else
    std::snprintf(zone, sizeof zone, "%c%02ld%02ld", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  return std::string(text) + zone;
}

// Tries the forms in turn: plain seconds, now, today, days or years from today, then a calendar
// date. `t` is set only on success.
bool read_time(std::string_view text, std::time_t now, int32_t& t, std::string& error) {
  text = trim(text);
  const std::string s(text);
  const std::string forms = " (seconds, now, today HH:MM, -1d HH:MM, -1y HH:MM, YYYY-MM-DD HH:MM[:SS][+HHMM])";
  int64_t seconds = 0;
  bool ok = false, exists = true;
  struct tm tm;
  // The local date of `now` is the base of the today, day and year forms; read_clock replaces only
  // its clock.
  localtime_r(&now, &tm);
  int64_t n = 0;
  size_t unit_at = s.find_first_of("dy");
  if (s.empty()) {
    ok = false;
  } else if (read_number(s, INT32_MIN, INT32_MAX, seconds)) {
    ok = true;
  } else if (s == "now") {
    seconds = now;
    ok = true;
  } else if (s.starts_with("today") && (s.size() == 5 || s[5] == ' ')) {
    ok = read_clock(trim(text.substr(5)), tm);
    exists = local_time(tm, seconds);
  } else if ((s[0] == '-' || s[0] == '+') && unit_at != std::string::npos && unit_at > 1 &&
             (unit_at + 1 == s.size() || s[unit_at + 1] == ' ') &&
             read_number(std::string_view(s).substr(0, unit_at), -999999999999, 999999999999, n)) {
    // At most a few centuries either way: the file's 32-bit times span 136 years.
    if ((s[unit_at] == 'd' && (n < -100000 || n > 100000)) || (s[unit_at] == 'y' && (n < -1000 || n > 1000))) {
      error = "\"" + s + "\" is too far from today (at most 100000 days or 1000 years)";
      return false;
    }
    ok = read_clock(trim(text.substr(unit_at + 1)), tm);
    // This may leave a day outside its month: 5 March less 10 days gives day -5.
    if (s[unit_at] == 'd') tm.tm_mday += int(n);
    if (s[unit_at] == 'y') tm.tm_year += int(n);
    struct tm normal = tm;  // the date the days or years lead to, with the clock asked
    normal.tm_isdst = -1;
    // Called only for its side effect of carrying the date into range, so day -5 of March becomes
    // 23 February in a common year. It works in UTC, where no clock change can disturb the carry.
    // Without it local_time would compare the raw day with mktime's corrected one and report that
    // the time does not exist.
    timegm(&normal);
    normal.tm_hour = tm.tm_hour;
    normal.tm_min = tm.tm_min;
    normal.tm_sec = tm.tm_sec;
    exists = local_time(normal, seconds);
  } else {
    int y, mo, d, used = 0;
    char sep;
    // %c takes the separator and %n marks where the clock begins. The tests run left to right, so
    // the numbers are used only after they were read, and the month is checked before
    // days_in_month indexes by it.
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c%n", &y, &mo, &d, &sep, &used) == 4 && (sep == ' ' || sep == 'T') &&
        mo >= 1 && mo <= 12 && d >= 1 && d <= days_in_month(y, mo)) {
      std::string rest = s.substr(size_t(used));
      long zone = 0;
      bool zoned = false;
      // The date is already cut off, so a "-" found here can only begin the offset.
      size_t z = rest.find_first_of("+-Z");
      if (z != std::string::npos) {
        std::string zs = rest.substr(z);
        int zh = 0, zm = 0, zsec = 0;
        // Digits are checked separately because %2d would also take a space or a sign.
        bool digits = zs.size() > 1 && zs.find_first_not_of("0123456789", 1) == std::string::npos;
        zoned = zs == "Z" || (digits && zs.size() == 5 && std::sscanf(zs.c_str() + 1, "%2d%2d", &zh, &zm) == 2) ||
                (digits && zs.size() == 7 && std::sscanf(zs.c_str() + 1, "%2d%2d%2d", &zh, &zm, &zsec) == 3);
        // Time zones keep within 15 hours of UTC.
        if (zoned && (zh > 15 || zm > 59 || zsec > 59)) {
          error = "\"" + s + "\" has an offset past 15 hours, or minutes or seconds past 59";
          return false;
        }
        // +0130 gives 5400 seconds, which are taken off the UTC reading below, since a zone ahead
        // of UTC reaches the same clock time earlier. "Z" gives 0.
        zone = (zs[0] == '-' ? -1 : 1) * (zh * 3600L + zm * 60L + zsec);
        rest.resize(z);
        // Makes read_clock fail, so a malformed offset is refused instead of being dropped and the
        // time taken as local.
        if (!zoned) rest = "bad";
      }
      struct tm date = {};
      ok = read_clock(rest, date);
      date.tm_year = y - 1900;
      date.tm_mon = mo - 1;
      date.tm_mday = d;
      if (zoned)
        seconds = int64_t(timegm(&date)) - zone;
      else
        exists = local_time(date, seconds);
    }
  }
  // `ok` is tested before `exists`, because `exists` may have been worked out from a clock that
  // failed to parse.
  if (!ok) {
    error = "\"" + s + "\" is no time" + forms;
    return false;
  }
  if (!exists) {
    error = "\"" + s + "\" does not exist in the local time zone (a daylight-saving change skips it)";
    return false;
  }
  if (seconds < INT32_MIN || seconds > INT32_MAX) {
    error = "\"" + s + "\" does not fit the file's 32-bit time";
    return false;
  }
  t = int32_t(seconds);
  return true;
}

// Reads up to the header row, the first line that is neither empty nor a "#" comment, and
// remembers where the rows after it begin.
bool TsvFile::open(const std::string& path, std::string& error) {
  path_ = path;
  dos::Status st = file_.open_host(path);
  if (!st.ok()) {
    error = st.cause();
    return false;
  }
  offset_ = 0;
  line_ = 0;
  buffer_.clear();
  pos_ = 0;
  std::string line;
  while (next_line(line, error)) {
    if (line_ == 1 && line.starts_with("\xEF\xBB\xBF")) {
      error = path + " line 1: starts with a UTF-8 byte order mark; save the file without it";
      return false;
    }
    if (line.empty() || line[0] == '#') continue;
    header_.clear();
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      header_.push_back(line.substr(start, tab - start));
    header_.push_back(line.substr(start));
    // offset_ is already past the whole block read, so the unread part of the buffer is taken off.
    // With 65536 bytes read and the header ending at 40, body_ is 65536 - 65496 = 40.
    body_ = offset_ - int64_t(buffer_.size() - pos_);
    body_line_ = line_;
    return true;
  }
  if (error.empty()) error = path + ": no header row naming the fields";
  return false;
}

// The buffer must be emptied with the move, or next_line would first serve bytes left from the old
// position. Restoring the line number keeps error messages right in the second pass.
void TsvFile::rewind() {
  offset_ = body_;
  line_ = body_line_;
  buffer_.clear();
  pos_ = 0;
}

// The next line without its line end; false at the end of the file, or with
// `error` set when a read failed.
bool TsvFile::next_line(std::string& line, std::string& error) {
  for (;;) {
    size_t lf = buffer_.find('\n', pos_);
    // The second condition accepts a last line without a line feed, once the whole file is in the
    // buffer.
    if (lf != std::string::npos || (buffer_.size() > pos_ && offset_ >= file_.length())) {
      size_t end = lf == std::string::npos ? buffer_.size() : lf;
      line.assign(buffer_, pos_, end - pos_);
      pos_ = lf == std::string::npos ? buffer_.size() : lf + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ++line_;
      return true;
    }
    // Only the consumed part goes; the start of an unfinished line stays and the next block is
    // added to it, so a line may be longer than a block.
    buffer_.erase(0, pos_);
    pos_ = 0;
    if (offset_ >= file_.length()) return false;
    char block[65536];
    int64_t got = file_.read_at(offset_, block, sizeof block);
    if (got < 0) {
      error = path_ + ": " + std::strerror(errno);
      return false;
    }
    if (got == 0) {
      offset_ = file_.length();  // shortened meanwhile: what is there is all
      continue;
    }
    offset_ += got;
    buffer_.append(block, size_t(got));
  }
}

// False means either the end of the table or a failure, and only `error` tells them apart. Each
// returned row has as many fields as the header, so a stored column position is valid in it.
bool TsvFile::next(std::vector<std::string>& fields, int& line, std::string& error) {
  std::string text;
  while (next_line(text, error)) {
    if (text.empty() || text[0] == '#') continue;
    fields.clear();
    size_t start = 0;
    for (size_t tab; (tab = text.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(text.substr(start, tab - start));
    fields.push_back(text.substr(start));
    line = line_;
    if (fields.size() != header_.size()) {
      error = path_ + " line " + std::to_string(line) + ": " + std::to_string(fields.size()) +
              " fields, but the header names " + std::to_string(header_.size());
      return false;
    }
    return true;
  }
  return false;
}

// DirmesMaker reads these fields through read_time, the other number fields as plain decimals.
bool is_time_field(const RecordField& f) {
  return std::strcmp(f.name, "m_date") == 0 || std::strcmp(f.name, "m_datecr") == 0 ||
         std::strcmp(f.name, "m_datech") == 0;
}

std::vector<std::string> message_columns() {
  std::vector<std::string> names;
  for (const RecordField& f : kRecordFields) names.push_back(column_name(f));
  return names;
}

// Builds one record from a row. Both passes use it, so write() applies the same rules as check().
// An absent column or an empty cell leaves its field zero.
bool DirmesMaker::record(const std::vector<std::string>& row, int line, std::string& rec, std::string& error) {
  rec.assign(size_t(kRecordSize), '\0');
  for (size_t k = 0; k < std::size(kRecordFields); ++k) {
    const RecordField& f = kRecordFields[k];
    if (columns_[k] < 0) continue;
    const std::string& text = row[size_t(columns_[k])];
    const std::string name = column_name(f);
    if (f.number) {
      int64_t value = 0;
      if (is_time_field(f)) {
        int32_t t = 0;
        std::string why;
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
      // Replaces as many bytes as it inserts, so the record keeps its size and the rest of the
      // field stays NUL.
      rec.replace(f.offset, cp437.size(), cp437);
    }
  }
  return true;
}

bool DirmesMaker::check(std::string& error) {
  std::vector<std::string> known = message_columns();
  known.insert(known.begin(), "index");
  if (!check_header(table_.header(), known, error)) return false;
  columns_.clear();
  for (const RecordField& f : kRecordFields) columns_.push_back(find_column(table_.header(), column_name(f)));
  index_column_ = find_column(table_.header(), "index");
  // The default without an index column: the rows are messages from 1 on, and write() makes the
  // header record itself.
  first_ = 1;
  highest_ = 0;
  table_.rewind();
  std::vector<std::string> row;
  std::string rec;
  int line = 0;
  for (size_t r = 0; table_.next(row, line, error); ++r) {
    if (!check_index(row, index_column_, r, line, first_, error) || !record(row, line, rec, error)) return false;
    // A row of index 0 is the header, not a message, so its number does not count towards the
    // highest.
    if (first_ + int64_t(r) > 0) highest_ = std::max<int64_t>(highest_, RecordView(rec.data()).message_number());
  }
  return error.empty();
}

bool DirmesMaker::write(const dos::TextSink& put, std::string& error) {
  table_.rewind();
  std::vector<std::string> row;
  std::string rec, header(size_t(kRecordSize), '\0');
  int line = 0;
  bool first_row = true;
  put_number(header, offset_of(kNumber), highest_);
  // A given last_ replaces the number in either kind of header. Without it a made header carries
  // the highest message number, and a header row keeps its own.
  auto put_header = [&](std::string& h) {
    if (last_) put_number(h, offset_of(kNumber), *last_);
    put(h);
  };
  while (table_.next(row, line, error)) {
    if (!record(row, line, rec, error)) return false;
    if (first_row && first_ == 0) {
      put_header(rec);  // the row of index 0 is the header record
    } else {
      if (first_row) put_header(header);
      put(rec);
    }
    first_row = false;
  }
  // A table without rows still gives a file with its header record.
  if (first_row) put_header(header);
  return error.empty();
}

bool InfMaker::name(const std::vector<std::string>& row, int line, std::string& name, std::string& error) {
  std::string why;
  if (!read_text(row[size_t(name_column_)], name, why)) {
    error = where(line, "name") + why;
    return false;
  }
  if (name.size() > kUserNameWidth) {
    error = where(line, "name") + std::to_string(name.size()) + " characters, at most " +
            std::to_string(kUserNameWidth) + " fit";
    return false;
  }
  return true;
}

bool InfMaker::check(std::string& error) {
  if (!check_header(table_.header(), {"index", "name"}, error)) return false;
  name_column_ = find_column(table_.header(), "name");
  index_column_ = find_column(table_.header(), "index");
  // Unlike the message fields this column is required: name() indexes the row with it untested.
  if (name_column_ < 0) {
    error = "the header names no field \"name\"";
    return false;
  }
  // Without an index column the first row is user 0.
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
  // When the indexes start at 1, one blank record fills place 0, so that each name lands at its
  // own index.
  for (int64_t i = 0; i < first_; ++i) put(std::string(size_t(kUserRecordSize), '\0'));
  std::vector<std::string> row;
  std::string text;
  int line = 0;
  while (table_.next(row, line, error)) {
    if (!name(row, line, text, error)) return false;
    std::string rec(size_t(kUserRecordSize), '\0');
    rec.replace(size_t(kUserNameOffset), text.size(), text);
    put(rec);
  }
  return error.empty();
}
