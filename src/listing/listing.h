// Which of today's messages concern the user, and the table they are listed in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "files/groups.h"
#include "files/message_dir.h"

/// What the listing reads and writes of the run.
struct ListingState {
  dos::Console console;  ///< standard output, a DOS text stream

  std::string CALL;        ///< the user's call, upper case, 1 to 9 of A-Z, 0-9, "-"
  int16_t readALL = 0;     ///< 1 in ReadALL mode
  GroupList SELECTED;      ///< the LC groups, upper case, 1 to 6 characters each
  int32_t tot_SELEC = 0;   ///< the number of LC groups
  int16_t mode_7PLUS = 0;  ///< 1 when one of the LC groups is 7PLUS
  std::string date2;       ///< today's date key
  mess_RECORD rec;         ///< the current record
  int32_t found_REC = 0;   ///< the number of rows listed

  explicit ListingState(int console_fd = 1) : console(console_fd) {}
};

/// A byte of a text from the BBS's files as the terminal is sent it: TAB as a
/// blank, every other byte below 0x20 and DEL as '?', so that no such byte
/// acts on the user's terminal; every length stays.
inline char shown_byte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x20 && u != 0x7F ? c : (c == '\t' ? ' ' : '?');
}

/// Copies `text` to `out` byte by byte as shown_byte gives it.
inline void copy_shown(char* out, std::string_view text) {
  for (char c : text) *out++ = shown_byte(c);
}

/// `text` as shown_byte gives it.
std::string shown(std::string_view text);

/// Cuts the route of `rec` at a full stop in its first 8 bytes.
void cut_route(mess_RECORD& rec);

/// True when the record in rs.rec (route already cut) is to be listed.
bool is_listed(const ListingState& rs);

/// The list head: the LC line, the top rule, the header line, the middle rule.
std::string list_head(const ListingState& rs);

/// One row of the table. Its longest form: 10+1+4+1+10+1+7+1+41+1+7+1+6+1+33+2 = 127 bytes.
struct TableRow {
  char text[128];
  size_t size = 0;
};

/// The table's row for rs.rec, ending with its line break.
TableRow table_row(const ListingState& rs);

/// Lists the record in rs.rec when it concerns the user, with the list head
/// before the first row of the run, and counts it in found_REC.
void show_MESS(ListingState& rs);
