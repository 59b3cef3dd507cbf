#include "bbsfile/times.h"

#include <cstdio>
#include <cstring>

#include "bbsfile/records.h"
#include "files/record.h"

namespace bbsfile {

namespace {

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
  // A leap second (:60) is no time the file's seconds since 1970 can hold apart.
  if (size_t(used) != t.size() || h > 23 || m > 59 || s > 59 || h < 0 || m < 0 || s < 0) return false;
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

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The local time of `tm` (its date and clock as asked), or false when the
// zone has no such time: a daylight-saving change skips it.
bool local_time(struct tm tm, int64_t& seconds) {
  struct tm asked = tm;
  tm.tm_isdst = -1;
  seconds = int64_t(mktime(&tm));
  return tm.tm_year == asked.tm_year && tm.tm_mon == asked.tm_mon && tm.tm_mday == asked.tm_mday &&
         tm.tm_hour == asked.tm_hour && tm.tm_min == asked.tm_min && tm.tm_sec == asked.tm_sec;
}

}  // namespace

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

bool read_time(std::string_view text, std::time_t now, int32_t& t, std::string& error) {
  text = trim(text);
  const std::string s(text);
  const std::string forms = " (seconds, now, today HH:MM, -1d HH:MM, -1y HH:MM, YYYY-MM-DD HH:MM[:SS][+HHMM])";
  int64_t seconds = 0;
  bool ok = false, exists = true;
  struct tm tm;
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
    if (s[unit_at] == 'd') tm.tm_mday += int(n);
    if (s[unit_at] == 'y') tm.tm_year += int(n);
    struct tm normal = tm;  // the date the days or years lead to, with the clock asked
    normal.tm_isdst = -1;
    timegm(&normal);
    normal.tm_hour = tm.tm_hour;
    normal.tm_min = tm.tm_min;
    normal.tm_sec = tm.tm_sec;
    exists = local_time(normal, seconds);
  } else {
    int y, mo, d, used = 0;
    char sep;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c%n", &y, &mo, &d, &sep, &used) == 4 && (sep == ' ' || sep == 'T') &&
        mo >= 1 && mo <= 12 && d >= 1 && d <= days_in_month(y, mo)) {
      std::string rest = s.substr(size_t(used));
      long zone = 0;
      bool zoned = false;
      size_t z = rest.find_first_of("+-Z");
      if (z != std::string::npos) {
        std::string zs = rest.substr(z);
        int zh = 0, zm = 0, zsec = 0;
        bool digits = zs.size() > 1 && zs.find_first_not_of("0123456789", 1) == std::string::npos;
        zoned = zs == "Z" || (digits && zs.size() == 5 && std::sscanf(zs.c_str() + 1, "%2d%2d", &zh, &zm) == 2) ||
                (digits && zs.size() == 7 && std::sscanf(zs.c_str() + 1, "%2d%2d%2d", &zh, &zm, &zsec) == 3);
        // Time zones keep within 15 hours of UTC.
        if (zoned && (zh > 15 || zm > 59 || zsec > 59)) {
          error = "\"" + s + "\" has an offset past 15 hours, or minutes or seconds past 59";
          return false;
        }
        zone = (zs[0] == '-' ? -1 : 1) * (zh * 3600L + zm * 60L + zsec);
        rest.resize(z);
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

bool is_time_field(const RecordField& f) {
  return std::strcmp(f.name, "m_date") == 0 || std::strcmp(f.name, "m_datecr") == 0 ||
         std::strcmp(f.name, "m_datech") == 0;
}

}  // namespace bbsfile
