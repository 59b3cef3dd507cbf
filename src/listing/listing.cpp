#include "listing/listing.h"

#include <cstdio>
#include <cstring>

#include "files/text_rules.h"

namespace {

// A rule of the table: runs of 0xC4 joined by `joint`.
std::string rule(char joint) {
  static const int runs[] = {6, 4, 5, 6, 6, 6, 6, 33};
  std::string line;
  for (int run : runs) {
    if (!line.empty()) line += joint;
    line.append(size_t(run), '\xC4');
  }
  return line + "\r\n";
}

// Formats as "%-{width}s│": the text whole, filled with blanks to the width.
void append_column(std::string& row, const char* text, size_t width) {
  size_t n = std::strlen(text);
  row.append(text, n);
  if (n < width) row.append(width - n, ' ');
  row += '\xB3';
}

void append_unsigned(std::string& row, int32_t value, size_t width) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%u", uint32_t(value));
  append_column(row, digits, width);
}

bool to_or_from_user(const RunState& rs) {
  return same_text(rs.CALL, rs.rec.m_exped) || same_text(rs.CALL, rs.rec.m_to);
}

// A bulletin's cut route against the LC groups, in table order.
bool in_groups(const RunState& rs) {
  bool d_mark = rs.rec.m_free[0] != '\0';
  for (int32_t i = 0; i < rs.tot_SELEC; ++i)
    if (same_text(rs.SELECTED[size_t(i)], rs.rec.m_route) && (!d_mark || rs.mode_7PLUS == 1)) return true;
  return false;
}

}  // namespace

void cut_route(mess_RECORD& rec) {
  for (int i = 0; i < 8; ++i)
    if (rec.m_route[i] == '.') rec.m_route[i] = '\0';
}

bool is_listed(const RunState& rs) {
  const mess_RECORD& r = rs.rec;
  if (rs.readALL == 1) return true;
  if (r.m_type == 'P') return to_or_from_user(rs) && r.m_status != 'K';
  if (r.m_type != 'B') return false;
  if (to_or_from_user(rs)) return r.m_status != 'K';
  if (r.m_status == 'K') return false;
  if (rs.tot_SELEC == 0) return true;
  if (rs.tot_SELEC == 1 && rs.mode_7PLUS == 1) return r.m_free[0] != '\0';
  return in_groups(rs);
}

std::string list_head(const RunState& rs) {
  std::string head = "\r\nLC: ";
  if (rs.tot_SELEC == 0) {
    head += "*";
  } else if (rs.readALL != 0) {
    head += "(ReadALL-Mode)";
  } else {
    int column = 0;
    for (int32_t i = 0; i < rs.tot_SELEC; ++i) {
      const std::string& group = rs.SELECTED[size_t(i)];
      if (column > 68) {
        head += "\r\n    ";
        column = 0;
      }
      head += column == 0 ? ' ' : ',';
      head += group;
      column += 1 + int(group.size());
    }
  }
  head += "\r\n" + rule('\xC2');
  head += "Rec#  \xB3" "TSLD\xB3" "Bytes\xB3" "Aan   \xB3" "BBS   \xB3" "Van   \xB3" "Datum \xB3" "OnderWerp\r\n";
  head += rule('\xC5');
  return head;
}

std::string table_row(const RunState& rs) {
  const mess_RECORD& r = rs.rec;
  std::string row;
  append_unsigned(row, r.m_number, 6);
  row += r.m_type;
  row += r.m_status;
  row += ' ';
  row += r.m_free[0] != '\0' ? 'D' : ' ';
  row += '\xB3';
  append_unsigned(row, r.m_size, 5);
  append_column(row, r.m_to, 6);
  append_column(row, r.m_route, 6);
  append_column(row, r.m_exped, 6);
  // Only records of today reach the listing, so the row's date key is today's.
  append_column(row, rs.date2.c_str(), 0);
  row.append(r.m_title, strnlen(r.m_title, 33));
  row += "\r\n";
  return row;
}

void show_MESS(RunState& rs) {
  cut_route(rs.rec);
  if (!is_listed(rs)) return;
  if (rs.found_REC == 0) rs.console.put(list_head(rs));
  rs.console.put(table_row(rs));
  ++rs.found_REC;
}
