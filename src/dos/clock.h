// The clock as the program sees it: date keys as DOS's ctime text gives
// them, and the exact local calendar day of a time (TZ honoured).
#pragma once

#include <ctime>
#include <string>

namespace dos {

/// The file that TZ names (":" dropped, a relative name below TZDIR or
/// /usr/share/zoneinfo), when it is there but not a regular file: the C
/// library would read it, and a FIFO would hang the run. Empty otherwise.
std::string tz_file_not_regular();

/// The date key of a time in local time: two-digit day, "-", English
/// three-letter month ("05-May"). Honours TZ.
std::string date_key(std::time_t t);

/// The times whose local calendar date (with its year) is that of one day.
struct Day {
  std::time_t first = 0;  ///< first second of the day
  std::time_t end = 0;    ///< first second of the next day
  bool holds(std::time_t t) const { return t >= first && t < end; }
};

/// The local day that holds `now`, exact across daylight-saving changes.
Day local_day(std::time_t now);

/// The local calendar day `days` days before `day` (0: `day` itself).
Day days_before(Day day, int days);

}  // namespace dos
