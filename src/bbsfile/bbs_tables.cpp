#include "bbsfile/bbs_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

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
  if (i == text.size() || text.size() > 12) return false;
  int64_t v = 0;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    v = v * 10 + (text[k] - '0');
  }
  value = text[0] == '-' ? -v : v;
  return value >= low && value <= high;
}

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
  if (std::sscanf(t.c_str(), "%2d:%2d:%2d%n", &h, &m, &s, &used) != 3) {
    used = 0;
    if (std::sscanf(t.c_str(), "%2d:%2d%n", &h, &m, &used) != 2) return false;
  }
  if (size_t(used) != t.size() || h > 23 || m > 59 || s > 60 || h < 0 || m < 0 || s < 0) return false;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  return true;
}

int days_in_month(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// A field may be named once: a second column of the same name would be ignored.
bool check_header(const Table& table, const std::vector<std::string>& known, std::string& error) {
  for (size_t i = 0; i < table.header.size(); ++i) {
    const std::string& name = table.header[i];
    if (std::find(table.header.begin(), table.header.begin() + long(i), name) != table.header.begin() + long(i)) {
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

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

std::string where(const Table& table, size_t row, const std::string& field) {
  return "line " + std::to_string(table.lines[row]) + ", field " + field + ": ";
}

int find_column(const Table& table, const std::string& name) {
  auto it = std::find(table.header.begin(), table.header.end(), name);
  return it == table.header.end() ? -1 : int(it - table.header.begin());
}

// Checks the optional index column: 0 or 1 first, then each one more; `first`
// keeps the caller's default when there is no such column.
bool check_index(const Table& table, int column, int64_t& first, std::string& error) {
  if (column < 0) return true;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    int64_t v;
    bool ok = read_number(table.rows[r][size_t(column)], 0, 10000000, v) && (r == 0 ? v <= 1 : v == first + int64_t(r));
    if (!ok) {
      error = where(table, r, "index") + "indexes must count up by one from 0 or 1";
      return false;
    }
    if (r == 0) first = v;
  }
  return true;
}

}  // namespace

std::string show_text(std::string_view cp437) {
  std::string out;
  for (char b : cp437) {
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
    if (!flush_plain()) return false;
    if (i + 1 < shown.size() && shown[i + 1] == '\\') {
      cp437 += '\\';
      ++i;
    } else if (i + 3 < shown.size() && shown[i + 1] == 'x' && hex_value(shown[i + 2]) >= 0 &&
               hex_value(shown[i + 3]) >= 0) {
      cp437 += char(hex_value(shown[i + 2]) * 16 + hex_value(shown[i + 3]));
      i += 3;
    } else {
      error = "a \"\\\" must start \\\\ or \\xNN";
      return false;
    }
  }
  return flush_plain();
}

std::string show_time(int32_t t, bool offset) {
  std::time_t tt = t;
  struct tm tm;
  if (localtime_r(&tt, &tm) == nullptr) return std::to_string(t);
  char text[64];
  std::strftime(text, sizeof text, offset ? "%Y-%m-%d %H:%M:%S%z" : "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

bool read_time(std::string_view text, std::time_t now, int32_t& t, std::string& error) {
  text = trim(text);
  std::string s(text);
  int64_t seconds = 0;
  bool ok = false;
  struct tm tm;
  localtime_r(&now, &tm);
  int n = 0, used = 0;
  char unit = 0;
  if (s.empty()) {
    ok = false;
  } else if (read_number(s, INT32_MIN, INT32_MAX, seconds)) {
    ok = true;
  } else if (s == "now") {
    seconds = now;
    ok = true;
  } else if (s.starts_with("today") && (s.size() == 5 || s[5] == ' ')) {
    ok = read_clock(trim(text.substr(5)), tm);
    tm.tm_isdst = -1;
    seconds = mktime(&tm);
  } else if ((s[0] == '-' || s[0] == '+') && std::sscanf(s.c_str(), "%d%c%n", &n, &unit, &used) == 2 &&
             (unit == 'd' || unit == 'y') && (size_t(used) == s.size() || s[size_t(used)] == ' ')) {
    ok = read_clock(trim(text.substr(size_t(used))), tm);
    if (unit == 'd') tm.tm_mday += n;
    if (unit == 'y') tm.tm_year += n;
    tm.tm_isdst = -1;
    seconds = mktime(&tm);
  } else {
    int y, mo, d;
    char sep;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c%n", &y, &mo, &d, &sep, &used) == 4 && (sep == ' ' || sep == 'T') &&
        mo >= 1 && mo <= 12 && d >= 1 && d <= days_in_month(y, mo)) {
      std::string rest = s.substr(size_t(used));
      long zone = 0;
      bool zoned = false;
      size_t z = rest.find_first_of("+-Z");
      if (z != std::string::npos) {
        std::string zs = rest.substr(z);
        int zh = 0, zm = 0;
        zoned = zs == "Z" || (zs.size() == 5 && std::sscanf(zs.c_str() + 1, "%2d%2d", &zh, &zm) == 2);
        zone = (zs[0] == '-' ? -1 : 1) * (zh * 3600L + zm * 60L);
        rest.resize(z);
        if (!zoned) rest = "bad";
      }
      struct tm date = {};
      ok = read_clock(rest, date);
      date.tm_year = y - 1900;
      date.tm_mon = mo - 1;
      date.tm_mday = d;
      date.tm_isdst = -1;
      seconds = zoned ? int64_t(timegm(&date)) - zone : int64_t(mktime(&date));
    }
  }
  if (!ok) {
    error = "\"" + s + "\" is no time (seconds, now, today HH:MM, -1d HH:MM, -1y HH:MM, YYYY-MM-DD HH:MM[:SS][+HHMM])";
    return false;
  }
  if (seconds < INT32_MIN || seconds > INT32_MAX) {
    error = "\"" + s + "\" does not fit the file's 32-bit time";
    return false;
  }
  t = int32_t(seconds);
  return true;
}

bool read_tsv(const std::string& path, std::string_view bytes, Table& table, std::string& error) {
  table = Table{};
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    error = path + " line 1: starts with a UTF-8 byte order mark; save the file without it";
    return false;
  }
  std::istringstream in{std::string(bytes)};
  std::string line;
  bool have_header = false;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
      fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    if (!have_header) {
      table.header = fields;
      have_header = true;
      continue;
    }
    if (fields.size() != table.header.size()) {
      error = path + " line " + std::to_string(number) + ": " + std::to_string(fields.size()) +
              " fields, but the header names " + std::to_string(table.header.size());
      return false;
    }
    table.rows.push_back(fields);
    table.lines.push_back(number);
  }
  if (!have_header) {
    error = path + ": no header row naming the fields";
    return false;
  }
  return true;
}

bool is_time_field(const RecordField& f) {
  return std::strcmp(f.name, "m_date") == 0 || std::strcmp(f.name, "m_datecr") == 0 ||
         std::strcmp(f.name, "m_datech") == 0;
}

std::vector<std::string> message_columns() {
  std::vector<std::string> names;
  for (const RecordField& f : kRecordFields) names.push_back(column_name(f));
  return names;
}

bool make_dirmes(const Table& table, std::time_t now, std::optional<int32_t> last, std::string& bytes,
                 std::string& error) {
  std::vector<std::string> known = message_columns();
  known.insert(known.begin(), "index");
  if (!check_header(table, known, error)) return false;
  int64_t first = 1;
  if (!check_index(table, find_column(table, "index"), first, error)) return false;

  std::vector<std::string> records;
  int64_t highest = 0;
  for (size_t r = 0; r < table.rows.size(); ++r) {
    std::string rec(size_t(kRecordSize), '\0');
    for (const RecordField& f : kRecordFields) {
      int column = find_column(table, column_name(f));
      if (column < 0) continue;
      const std::string& text = table.rows[r][size_t(column)];
      std::string name = column_name(f);
      if (f.number) {
        int64_t value = 0;
        if (is_time_field(f)) {
          int32_t t = 0;
          std::string why;
          if (!text.empty() && !read_time(text, now, t, why)) {
            error = where(table, r, name) + why;
            return false;
          }
          value = t;
        } else if (!text.empty() && !read_number(text, INT32_MIN, INT32_MAX, value)) {
          error = where(table, r, name) + "\"" + text + "\" is no signed 32-bit number";
          return false;
        }
        put_number(rec, f.offset, value);
        if (name == "number" && (first + int64_t(r)) > 0) highest = std::max(highest, value);
      } else {
        std::string cp437, why;
        if (!read_text(text, cp437, why)) {
          error = where(table, r, name) + why;
          return false;
        }
        size_t room = f.width == 1 ? 1 : f.width - 1;  // a text keeps a byte for its NUL
        if (cp437.size() > room) {
          error = where(table, r, name) + std::to_string(cp437.size()) + " characters, at most " +
                  std::to_string(room) + " fit";
          return false;
        }
        rec.replace(f.offset, cp437.size(), cp437);
      }
    }
    records.push_back(rec);
  }
  std::string header(size_t(kRecordSize), '\0');
  if (first == 0 && !records.empty()) {
    header = records.front();
    records.erase(records.begin());
  } else {
    put_number(header, offset_of(kNumber), highest);
  }
  if (last) put_number(header, offset_of(kNumber), *last);
  bytes = header;
  for (const std::string& rec : records) bytes += rec;
  return true;
}

bool make_inf(const Table& table, std::string& bytes, std::string& error) {
  int name_column = find_column(table, "name");
  if (!check_header(table, {"index", "name"}, error)) return false;
  if (name_column < 0) {
    error = "the header names no field \"name\"";
    return false;
  }
  int64_t first = 0;
  if (!check_index(table, find_column(table, "index"), first, error)) return false;
  bytes.assign(size_t(kUserRecordSize) * size_t(first), '\0');
  for (size_t r = 0; r < table.rows.size(); ++r) {
    std::string name, why;
    if (!read_text(table.rows[r][size_t(name_column)], name, why)) {
      error = where(table, r, "name") + why;
      return false;
    }
    if (name.size() > kUserNameWidth) {
      error = where(table, r, "name") + std::to_string(name.size()) + " characters, at most " +
              std::to_string(kUserNameWidth) + " fit";
      return false;
    }
    std::string rec(size_t(kUserRecordSize), '\0');
    rec.replace(size_t(kUserNameOffset), name.size(), name);
    bytes += rec;
  }
  return true;
}
