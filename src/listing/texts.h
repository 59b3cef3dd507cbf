// Every text the user reads, in one table: a set of texts per language of
// LIST.CFG's HEADINGS:, which the run chooses once, when LIST.CFG is read.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "files/user_list.h"
#include "listing/columns.h"

namespace listing {

/// The errors as the user reads them, after "\r\n \xFE": printf formats,
/// each with the conversions its comment names (checked below, since the
/// compiler cannot check a format that is not a literal).
struct ErrorTexts {
  const char* lead;             ///< "Error: ", before each message
  const char* not_found;        ///< %s: the file's DOS path
  const char* cannot_read;      ///< %s: the file's DOS path
  const char* cannot_make_dir;  ///< %s: the list directory
  const char* cannot_write;     ///< %s: the user list file (a BEL follows the message)
  const char* out_of_memory;    ///< none
  const char* bad_call;         ///< %s: call_rule
  const char* call_rule;        ///< what a call is, in words
  const char* too_long;         ///< %s: the key; %d: its most characters
  const char* not_a_choice;     ///< %s: the key; %s: its values, joined by `comma` and `or`
  const char* comma;            ///< between two values but the last two
  const char* or_;              ///< between the last two values
  const char* not_in_range;     ///< %s: the key; %d, %d: the least and the most
};

/// The texts of one language.
struct Texts {
  std::string_view value;                               ///< the HEADINGS: value that chooses them
  std::array<std::string_view, kColumnCount> headings;  ///< kColumns' headings, in their order
  std::string_view lc_lead;    ///< the LC line's first 4 characters, before the groups (their wrap counts on 4)
  std::string_view no_groups;  ///< the LC line of a user without groups
  std::string_view read_all;   ///< the LC line in ReadALL mode, for a user with groups
  // The closing lines: these words, then the number (or the name) and the
  // groups' count after them, as "\r\n" found N found_groups M "\r\n" and
  // none NAME none_groups M "\r\n".
  const char* found;
  const char* found_groups;
  const char* none;
  const char* none_groups;
  const char* banner_title;  ///< the banner's first line, after " LIST VERSION - "
  const char* banner_usage;  ///< the banner's second line, after a blank
  ErrorTexts errors;
};

/// The errors in English: every language's until one has its own, and the
/// system log's whatever the language (the sysop reads the log in ASCII).
inline constexpr ErrorTexts kEnglishErrors = {
    "Error: ",
    "File '%s' not found.",
    "Couldn't read file '%s'.",
    "Couldn't create Dir '%s'.",
    "Could'n create file '%s'.",  // the spelling the users have always been shown
    "Out of memory.",
    files::kBadCallText,
    files::kCallRule.data(),  // a literal's view: NUL-ended
    "%s in 'LIST.CFG' is longer than %d characters.",
    "%s in 'LIST.CFG' must be %s.",
    ", ",
    " or ",
    "%s in 'LIST.CFG' must be a number from %d to %d.",
};

/// The languages, the first the default: HEADINGS: takes their values, in this order.
inline constexpr Texts kTexts[] = {
    {"NL",
     {"Rec#", "TSLD", "Bytes", "Aan", "BBS", "Van", "Datum", "OnderWerp"},
     "LC: ",
     "*",
     "(ReadALL-Mode)",
     "Gevonden berichten: ",
     "   Geselecteerde LC-groepen: ",
     "- Er zijn geen berichten voor U ",
     ".  Geselecteerde LC-groepen: ",
     "today's messages for the user of the Quendel BBS",
     "Usage: LIST <call-suffix> <any text> <flags> <user record>",
     kEnglishErrors},
    {"EN",
     {"Rec#", "TSLD", "Bytes", "To", "BBS", "From", "Date", "Subject"},
     "LC: ",
     "*",
     "(ReadALL-Mode)",
     "Messages found: ",
     "   Selected LC groups: ",
     "- There are no messages for you ",
     ".  Selected LC groups: ",
     "today's messages for the user of the Quendel BBS",
     "Usage: LIST <call-suffix> <any text> <flags> <user record>",
     kEnglishErrors},
};
inline constexpr size_t kLanguageCount = sizeof kTexts / sizeof kTexts[0];

namespace texts_check {

// The conversions of a printf format, as their letters ("sd" for "%s ... %d").
constexpr bool has_conversions(const char* format, std::string_view letters) {
  size_t n = 0;
  for (const char* p = format; *p != '\0'; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    if (n == letters.size() || *p != letters[n]) return false;
    ++n;
  }
  return n == letters.size();
}
constexpr bool errors_take_their_values(const ErrorTexts& e) {
  return has_conversions(e.lead, "") && has_conversions(e.not_found, "s") && has_conversions(e.cannot_read, "s") &&
         has_conversions(e.cannot_make_dir, "s") && has_conversions(e.cannot_write, "s") &&
         has_conversions(e.out_of_memory, "") && has_conversions(e.bad_call, "s") && has_conversions(e.call_rule, "") &&
         has_conversions(e.too_long, "sd") && has_conversions(e.not_a_choice, "ss") && has_conversions(e.comma, "") &&
         has_conversions(e.or_, "") && has_conversions(e.not_in_range, "sdd");
}
constexpr bool headings_fit(const Texts& t) {
  for (size_t i = 0; i < kColumnCount; ++i)
    if (t.headings[i].size() > kColumns[i].width) return false;
  return true;
}
constexpr bool every_language_fits() {
  for (const Texts& t : kTexts)
    if (!headings_fit(t) || !errors_take_their_values(t.errors) || t.value.empty() || t.lc_lead.size() != 4)
      return false;
  return true;
}
static_assert(every_language_fits(),
              "a heading is at most as wide as its column, the LC line's lead 4 characters, a format takes its values");

}  // namespace texts_check

}  // namespace listing
