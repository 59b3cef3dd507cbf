// Times of the BBS's records for people: shown, read back, and the fields
// that hold them.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "files/record.h"

namespace bbsfile {

/// A time for people: local "YYYY-MM-DD HH:MM:SS" and, with `offset`, "+HHMM".
std::string show_time(int32_t t, bool offset);

/// Reads a time: seconds since 1970, "now", "today HH:MM[:SS]", "-1d 18:00" or
/// "-1y 10:00" (days or years from today), or "YYYY-MM-DD HH:MM[:SS][+HHMM]"
/// in local time unless the offset is given.
bool read_time(std::string_view text, std::time_t now, int32_t& t, std::string& error);

/// True for the number fields that hold a time (date, datecr, datech).
bool is_time_field(const files::RecordField& f);

}  // namespace bbsfile
