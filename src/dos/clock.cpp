// Date keys and local days, from localtime_r alone.

#include "dos/clock.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "dos/host.h"

namespace dos {

namespace {

// The local date of t as the number yyyymmdd: such numbers order as the dates
// do, so dates can be compared (and searched for) as plain integers.
int ymd(std::time_t t) {
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return 0;
  return (tm.tm_year + 1900) * 10000 + (tm.tm_mon + 1) * 100 + tm.tm_mday;
}

// The first time in (lo, hi] whose local date is at least `date`; the local
// date only grows with the time, so a bisection finds the exact second.
std::time_t first_time_of(int date, std::time_t lo, std::time_t hi) {
  while (hi - lo > 1) {
    std::time_t mid = lo + (hi - lo) / 2;
    if (ymd(mid) >= date) hi = mid;
    else lo = mid;
  }
  return hi;
}

}  // namespace

std::string tz_file_not_regular() {
  const char* tz = std::getenv("TZ");
  if (tz == nullptr) return "";
  std::string name = tz[0] == ':' ? tz + 1 : tz;
  if (name.empty()) return "";
  if (name[0] != '/') {
    const char* dir = std::getenv("TZDIR");
    name = std::string(dir != nullptr && *dir != '\0' ? dir : "/usr/share/zoneinfo") + "/" + name;
  }
  struct stat st;
  return dos::host().stat_path(name, st, true) == 0 && !S_ISREG(st.st_mode) ? name : "";
}

std::string date_key(std::time_t t) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  struct tm tm;
  if (localtime_r(&t, &tm) == nullptr) return std::string(6, '?');
  char key[16];
  snprintf(key, sizeof key, "%02d-%s", tm.tm_mday, months[tm.tm_mon]);
  return key;
}

Day local_day(std::time_t now) {
  const std::time_t span = 3 * 86400;  // no local day is longer than a day and a few hours
  int today = ymd(now);
  Day day;
  // Most days are 24 hours from a midnight: checked, that takes four conversions.
  struct tm tm;
  if (localtime_r(&now, &tm) != nullptr) {
    day.first = now - (tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec);
    day.end = day.first + 86400;
    if (ymd(day.first) == today && ymd(day.first - 1) != today && ymd(day.end - 1) == today && ymd(day.end) != today)
      return day;
  }
  day.first = first_time_of(today, now - span, now);
  // today + 1 need not be a date (20261231 + 1), but the next day's number
  // is the first that is at least it, which is all the search asks.
  day.end = first_time_of(today + 1, now, now + span);
  return day;
}

Day days_before(Day day, int days) {
  // A day at a time: every local day is found exactly, whatever its length.
  for (; days > 0; --days) day = local_day(day.first - 1);
  return day;
}

}  // namespace dos
