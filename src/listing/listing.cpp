#include "listing/listing.h"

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

// Writes a row into TableRow's text.
struct RowWriter {
  char* end;

  void add(const char* s, size_t n) {
    std::memcpy(end, s, n);
    end += n;
  }
  // A text from the record, as the terminal is to be sent it.
  void add_shown(const char* s, size_t n) {
    copy_shown(end, std::string_view(s, n));
    end += n;
  }
  // As "%-{width}s│": the text whole, filled with blanks to the width.
  void column(const char* s, size_t n, size_t width) {
    add_shown(s, n);
    pad(n, width);
  }
  void column(const char* s, size_t width) { column(s, std::strlen(s), width); }
  // As "%-{width}lu│" for the unsigned 32-bit value.
  void column(int32_t value, size_t width) {
    char digits[10];
    char* p = digits + sizeof digits;
    uint32_t v = uint32_t(value);
    do *--p = char('0' + v % 10);
    while ((v /= 10) != 0);
    add(p, size_t(digits + sizeof digits - p));
    pad(size_t(digits + sizeof digits - p), width);
  }
  void pad(size_t n, size_t width) {
    if (n < width) {
      std::memset(end, ' ', width - n);
      end += width - n;
    }
    *end++ = '\xB3';
  }
};

// A one-byte mark: a NUL would show as nothing, so it is a blank.
char shown_mark(char c) { return c == '\0' ? ' ' : shown_byte(c); }

bool to_or_from_user(const ListingState& rs) {
  return same_text(rs.CALL, rs.rec.m_exped) || same_text(rs.CALL, rs.rec.m_to);
}

// A bulletin's cut route against the LC groups, in table order.
bool in_groups(const ListingState& rs) {
  bool d_mark = rs.rec.m_free[0] != '\0';
  for (std::string_view group : rs.SELECTED)
    if (same_text(group, rs.rec.m_route) && (!d_mark || rs.mode_7PLUS == 1)) return true;
  return false;
}

}  // namespace

std::string shown(std::string_view text) {
  std::string out(text.size(), ' ');
  copy_shown(out.data(), text);
  return out;
}

void cut_route(mess_RECORD& rec) {
  for (int i = 0; i < 8; ++i)
    if (rec.m_route[i] == '.') rec.m_route[i] = '\0';
}

bool is_listed(const ListingState& rs) {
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

std::string list_head(const ListingState& rs) {
  std::string head = "\r\nLC: ";
  if (rs.tot_SELEC == 0) {
    head += "*";
  } else if (rs.readALL != 0) {
    head += "(ReadALL-Mode)";
  } else {
    int column = 0;
    for (std::string_view group : rs.SELECTED) {
      if (column > 68) {
        head += "\r\n    ";
        column = 0;
      }
      head += column == 0 ? ' ' : ',';
      head += shown(group);
      column += 1 + int(group.size());
    }
  }
  head += "\r\n" + rule('\xC2');
  head += "Rec#  \xB3" "TSLD\xB3" "Bytes\xB3" "Aan   \xB3" "BBS   \xB3" "Van   \xB3" "Datum \xB3" "OnderWerp\r\n";
  head += rule('\xC5');
  return head;
}

TableRow table_row(const ListingState& rs) {
  const mess_RECORD& r = rs.rec;
  TableRow out;
  RowWriter row{out.text};
  row.column(r.m_number, 6);
  *row.end++ = shown_mark(r.m_type);
  *row.end++ = shown_mark(r.m_status);
  *row.end++ = ' ';
  *row.end++ = r.m_free[0] != '\0' ? 'D' : ' ';
  *row.end++ = '\xB3';
  row.column(r.m_size, 5);
  row.column(r.m_to, 6);
  row.column(r.m_route, 6);
  row.column(r.m_exped, 6);
  // Only records of today reach the listing, so the row's date key is today's.
  row.add(rs.date2.data(), rs.date2.size());
  row.pad(rs.date2.size(), 0);
  row.add_shown(r.m_title, strnlen(r.m_title, 33));
  row.add("\r\n", 2);
  out.size = size_t(row.end - out.text);
  return out;
}

void show_MESS(ListingState& rs) {
  cut_route(rs.rec);
  if (!is_listed(rs)) return;
  if (rs.found_REC == 0) rs.console.put(list_head(rs));
  TableRow row = table_row(rs);
  rs.console.put(std::string_view(row.text, row.size));
  ++rs.found_REC;
}
