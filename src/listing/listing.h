// Which of today's messages concern the user, and the table they are listed in.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dos/console.h"
#include "dos/replace.h"
#include "files/groups.h"
#include "files/record.h"
#include "listing/texts.h"

namespace listing {

/// What the listing reads and writes of the run.
struct ListingState {
  dos::Console console;  ///< standard output, a DOS text stream

  std::string call;         ///< the user's call, upper case, 1 to 9 of A-Z, 0-9, "-", the first no "-"
  bool read_all = false;    ///< ReadALL mode: every message is listed
  files::GroupList groups;  ///< the LC groups, upper case, 1 to 6 characters each
  std::string today_key;    ///< today's date key (6 characters)
  int32_t rows_listed = 0;
  std::optional<files::GroupSet> group_set;  ///< the groups for lookups, made when first needed
  size_t language = 0;  ///< the run's texts, an index into kTexts: the default until LIST.CFG is read

  explicit ListingState(int console_fd = 1) : console(console_fd) {}
  /// The texts the user reads in this run.
  const Texts& texts() const { return kTexts[language]; }
};

/// A byte of a text from the BBS's files as the terminal is sent it: TAB as a
/// blank, every other byte below 0x20 and DEL as '?', so that no such byte
/// acts on the user's terminal; every length stays.
inline char shown_byte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x20 && u != 0x7F ? c : (c == '\t' ? ' ' : '?');
}

/// Copies `text` to `out` as shown_byte gives it.
inline void copy_shown(char* out, std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) out[i] = shown_byte(text[i]);
}

/// `text` as shown_byte gives it.
std::string shown(std::string_view text);

/// True when the record of these 194 bytes is to be listed.
bool is_listed(ListingState& state, const unsigned char* raw);

/// The list head (the LC line, the top rule, the header line, the middle
/// rule), handed to `put` a piece at a time, for any number of groups.
void list_head(const ListingState& state, const dos::TextSink& put);

/// The room a row is written in: its longest form (10+1+4+1+10+1+7+1+41+1+7+1+6+1+33+3 = 128
/// bytes with today's columns); listing.cpp checks it against the columns.
inline constexpr size_t kRowRoom = 128;

/// Writes the table's row for the record of these 194 bytes at `out`, which
/// has kRowRoom bytes, in the console's form: its line end is CR CR LF.
/// `date_key` is the record's date key, 6 characters. Answers its length.
size_t write_row(char* out, const unsigned char* raw, std::string_view date_key);

/// Lists the record of these 194 bytes, whose date key is `date_key` and
/// which is_listed chose: writes the list head before the first row of the
/// run and the row (its route cut at a full stop in its first 8 bytes), and
/// counts it in rows_listed. The row takes the fields straight from the
/// record's bytes.
void list_row(ListingState& state, const unsigned char* raw, std::string_view date_key);

}  // namespace listing
