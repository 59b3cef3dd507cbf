#include "output_forms.h"

#include <string>

#include "fixture.h"

namespace {

using namespace std::literals;

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Takes `prefix` off the front of `s`; false when it is not there.
bool take(std::string_view& s, std::string_view prefix) {
  if (!s.starts_with(prefix)) return false;
  s.remove_prefix(prefix.size());
  return true;
}

// Takes "<digits><tail>" off the end of `s`; false when it is not there.
bool take_number_back(std::string_view& s, std::string_view tail) {
  if (!s.ends_with(tail)) return false;
  s.remove_suffix(tail.size());
  size_t n = 0;
  while (n < s.size() && s[s.size() - 1 - n] >= '0' && s[s.size() - 1 - n] <= '9') ++n;
  if (n == 0) return false;
  s.remove_suffix(n);
  return true;
}

const std::string_view kErrorLead =
    "\r\r\n \xFE"
    "Error: ";
const std::string_view kWriteError =
    "\r\r\n \xFE"
    "Error: Could'n create file '";
// True when `s` is a listing with its closing line in the texts of `l`.
bool is_listing(std::string_view s, const fixture::Language& l) {
  if (take(s, l.none)) return take_number_back(s, "\r\r\n") && s.ends_with(l.none_groups);
  if (!take(s, "\r\r\nLC: ")) return false;
  const std::string_view groups = l.groups;
  if (!take_number_back(s, "\r\r\n") || !s.ends_with(groups)) return false;
  s.remove_suffix(groups.size());
  size_t n = 0;
  while (n < s.size() && s[s.size() - 1 - n] >= '0' && s[s.size() - 1 - n] <= '9') ++n;
  if (!all_digits(s.substr(s.size() - n))) return false;
  s.remove_suffix(n);
  if (!s.ends_with("\r\r\n" + std::string(l.found))) return false;
  return s.find(fixture::heading_line(l) + "\r\r\n") != std::string_view::npos;
}

}  // namespace

const std::string_view kBannerBytes =
    "\r\r\n LIST " LIST_VERSION
    " - today's messages for the user of the Quendel BBS\r\r\n"
    " Usage: LIST <call-suffix> <any text> <flags> <user record>\r\r\n"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\r\r\n\a";

OutputForm output_form(std::string_view out) {
  if (out == kBannerBytes) return OutputForm::banner;
  std::string_view s = out;
  if (take(s, kErrorLead)) {
    // One message: its text holds no line end of its own.
    bool one_line = s.ends_with("\r\r\n") && s.find("\r\r\n") == s.size() - 3 &&
                    !s.starts_with(kWriteError.substr(kErrorLead.size()));
    return one_line ? OutputForm::error : OutputForm::none;
  }
  // The user list file's error can only close the output; a title may hold the same text.
  size_t write_error = s.rfind(kWriteError);
  if (write_error != std::string_view::npos && s.ends_with("'.\r\r\n\a")) s = s.substr(0, write_error);
  for (const fixture::Language& l : fixture::kLanguages)
    if (is_listing(s, l)) return OutputForm::listing;
  return OutputForm::none;
}
