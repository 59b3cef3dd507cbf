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
  // %n stores how many characters were consumed. Comparing that with the whole length refuses
  // trailing text: "18:00x" consumes 5 of 6.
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

// `month` must be 1 to 12, as it indexes the table; read_time tests the month before it calls
// this.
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
// zone has no such time: a daylight-saving change skips it. An hour that the
// change back repeats is its later instant, after the change, whatever was
// read before (mktime would take the offset of its call before, so a table's
// row would read by the row above it). The offsets of a day before and a day
// after are the only ones near it.
bool local_time(const struct tm& tm, int64_t& seconds) {
  tzset();  // TZ as it is now, as mktime takes it
  struct tm utc = tm;
  const int64_t as_utc = int64_t(timegm(&utc));
  bool found = false;
  for (int64_t probe : {as_utc - 86400, as_utc + 86400}) {
    const std::time_t at = std::time_t(probe);
    struct tm then, back;
    if (localtime_r(&at, &then) == nullptr) continue;
    const std::time_t candidate = std::time_t(as_utc - then.tm_gmtoff);
    if (localtime_r(&candidate, &back) == nullptr || back.tm_year != tm.tm_year || back.tm_mon != tm.tm_mon ||
        back.tm_mday != tm.tm_mday || back.tm_hour != tm.tm_hour || back.tm_min != tm.tm_min ||
        back.tm_sec != tm.tm_sec)
      continue;
    if (!found || candidate > seconds) seconds = int64_t(candidate);
    found = true;
  }
  return found;
}

// What one form's reader made of a text.
enum class Reading {
  kOtherForm,  // not this form: the next reader may take it
  kRead,       // a time, in seconds since 1970
  kRefused,    // this form, but no time that can be written: the error says why
};

std::string no_time(const std::string& s) {
  return "\"" + s + "\" is no time (seconds, now, today HH:MM, -1d HH:MM, -1y HH:MM, YYYY-MM-DD HH:MM[:SS][+HHMM])";
}

// The seconds of a local date and clock that a reader took from `s`; refused
// when its clock was no clock, or when the zone has no such time.
Reading local_reading(const std::string& s, bool clock_read, const struct tm& tm, int64_t& seconds,
                      std::string& error) {
  if (!clock_read) {
    error = no_time(s);
    return Reading::kRefused;
  }
  if (!local_time(tm, seconds)) {
    error = "\"" + s + "\" does not exist in the local time zone (a daylight-saving change skips it)";
    return Reading::kRefused;
  }
  return Reading::kRead;
}

// Seconds since 1970, with an optional sign: "1766500000", "-42".
Reading read_seconds(const std::string& s, std::time_t, int64_t& seconds, std::string&) {
  return read_number(s, INT32_MIN, INT32_MAX, seconds) ? Reading::kRead : Reading::kOtherForm;
}

// "now": the clock's time.
Reading read_now(const std::string& s, std::time_t now, int64_t& seconds, std::string&) {
  if (s != "now") return Reading::kOtherForm;
  seconds = now;
  return Reading::kRead;
}

// "today HH:MM[:SS]", or "today" for its midnight.
Reading read_today(const std::string& s, std::time_t now, int64_t& seconds, std::string& error) {
  if (!s.starts_with("today") || (s.size() > 5 && s[5] != ' ')) return Reading::kOtherForm;
  struct tm tm;
  localtime_r(&now, &tm);
  const bool clock_read = read_clock(trim(std::string_view(s).substr(5)), tm);
  return local_reading(s, clock_read, tm, seconds, error);
}

// "-1d 18:00" or "+2y 10:00": days or years from today, at a clock (midnight without one).
Reading read_days_or_years(const std::string& s, std::time_t now, int64_t& seconds, std::string& error) {
  const size_t unit_at = s.find_first_of("dy");
  int64_t n = 0;
  if (!((s.starts_with('-') || s.starts_with('+')) && unit_at != std::string::npos && unit_at > 1 &&
        (unit_at + 1 == s.size() || s[unit_at + 1] == ' ') &&
        read_number(std::string_view(s).substr(0, unit_at), -999999999999, 999999999999, n)))
    return Reading::kOtherForm;
  const bool days = s[unit_at] == 'd';
  // At most a few centuries either way: the file's 32-bit times span 136 years.
  if ((days && (n < -100000 || n > 100000)) || (!days && (n < -1000 || n > 1000))) {
    error = "\"" + s + "\" is too far from today (at most 100000 days or 1000 years)";
    return Reading::kRefused;
  }
  struct tm tm;
  localtime_r(&now, &tm);
  const bool clock_read = read_clock(trim(std::string_view(s).substr(unit_at + 1)), tm);
  if (days) tm.tm_mday += int(n);
  else tm.tm_year += int(n);
  struct tm normal = tm;  // the date the days or years lead to, with the clock asked
  normal.tm_isdst = -1;
  timegm(&normal);
  normal.tm_hour = tm.tm_hour;
  normal.tm_min = tm.tm_min;
  normal.tm_sec = tm.tm_sec;
  return local_reading(s, clock_read, normal, seconds, error);
}

// What ends a date's text, when it starts with "+", "-" or "Z".
enum class Offset { kNone, kRead, kPastRange };

// The offset from UTC "+HHMM", "-HHMMSS" or "Z", in seconds east.
Offset read_offset(const std::string& zs, long& zone) {
  int zh = 0, zm = 0, zsec = 0;
  const bool digits = zs.size() > 1 && zs.find_first_not_of("0123456789", 1) == std::string::npos;
  if (!(zs == "Z" || (digits && zs.size() == 5 && std::sscanf(zs.c_str() + 1, "%2d%2d", &zh, &zm) == 2) ||
        (digits && zs.size() == 7 && std::sscanf(zs.c_str() + 1, "%2d%2d%2d", &zh, &zm, &zsec) == 3)))
    return Offset::kNone;
  // Time zones keep within 15 hours of UTC.
  if (zh > 15 || zm > 59 || zsec > 59) return Offset::kPastRange;
  zone = (zs[0] == '-' ? -1 : 1) * (zh * 3600L + zm * 60L + zsec);
  return Offset::kRead;
}

// "YYYY-MM-DD HH:MM[:SS]" (or a "T" between them), in local time unless an offset ends it.
Reading read_date(const std::string& s, std::time_t, int64_t& seconds, std::string& error) {
  int y, mo, d, used = 0;
  char sep;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d%c%n", &y, &mo, &d, &sep, &used) != 4 || (sep != ' ' && sep != 'T'))
    return Reading::kOtherForm;
  if (mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo)) {
    error = no_time(s);
    return Reading::kRefused;
  }
  const std::string clock = s.substr(size_t(used));
  const size_t z = clock.find_first_of("+-Z");
  long zone = 0;
  const Offset offset = z == std::string::npos ? Offset::kNone : read_offset(clock.substr(z), zone);
  if (offset == Offset::kPastRange) {
    error = "\"" + s + "\" has an offset past 15 hours, or minutes or seconds past 59";
    return Reading::kRefused;
  }
  struct tm date = {};
  // Text after the clock that is no offset makes it no clock.
  const bool clock_read = (z == std::string::npos || offset == Offset::kRead) && read_clock(clock.substr(0, z), date);
  date.tm_year = y - 1900;
  date.tm_mon = mo - 1;
  date.tm_mday = d;
  if (offset != Offset::kRead) return local_reading(s, clock_read, date, seconds, error);
  if (!clock_read) {
    error = no_time(s);
    return Reading::kRefused;
  }
  seconds = int64_t(timegm(&date)) - zone;
  return Reading::kRead;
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
  else std::snprintf(zone, sizeof zone, "%c%02ld%02ld", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
  return std::string(text) + zone;
}

bool read_time(std::string_view text, std::time_t now, int32_t& t, std::string& error) {
  const std::string s(trim(text));
  int64_t seconds = 0;
  Reading reading = Reading::kOtherForm;
  for (auto reader : {read_seconds, read_now, read_today, read_days_or_years, read_date})
    if ((reading = reader(s, now, seconds, error)) != Reading::kOtherForm) break;
  if (reading == Reading::kOtherForm) error = no_time(s);
  if (reading != Reading::kRead) return false;
  if (seconds < INT32_MIN || seconds > INT32_MAX) {
    error = "\"" + s + "\" does not fit the file's 32-bit time";
    return false;
  }
  t = int32_t(seconds);
  return true;
}

bool is_time_field(const files::RecordField& f) {
  return std::strcmp(f.name, "m_date") == 0 || std::strcmp(f.name, "m_datecr") == 0 ||
         std::strcmp(f.name, "m_datech") == 0;
}

}  // namespace bbsfile
