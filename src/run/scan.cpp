#include "run/scan.h"

#include "listing/listing.h"

dos::Status scan_TODAY(RunState& rs) {
  // A full scan visits every record: it walks each block that is read
  // with the state in locals.
  const dos::Day today = rs.today;
  uint32_t mess_POINT = uint32_t(rs.count_REC);
  while (mess_POINT > 1) {
    const unsigned char* raw = nullptr;
    uint32_t first = 0;
    dos::Status s = rs.IN.read_record(mess_POINT - 1, raw, first);
    if (!s.ok()) {
      rs.mess_POINT = mess_POINT;
      // A file shortened during the run just ends the scan.
      return s.kind == dos::Status::kReadFailed ? s : dos::Status{};
    }
    for (uint32_t in_block = mess_POINT - first; in_block > 0 && mess_POINT > 1; --in_block, raw -= MESS_SIZE) {
      if (today.holds(record_date(raw))) {
        show_MESS(rs, raw);
        rs.date_FOUND = 1;
      } else if (rs.date_FOUND == 1) {
        mess_POINT = 1;
      }
      --mess_POINT;
    }
  }
  rs.mess_POINT = mess_POINT;
  return {};
}

void print_closing_line(RunState& rs) {
  if (rs.found_REC == 0)
    rs.console.putf("- Er zijn geen berichten voor U %s.  Geselecteerde LC-groepen: %u\r\n", shown(rs.NAME).c_str(),
                    unsigned(rs.tot_SELEC));
  else
    rs.console.putf("\r\nGevonden berichten: %lu   Geselecteerde LC-groepen: %d\r\n",
                    static_cast<unsigned long>(uint32_t(rs.found_REC)), int(rs.tot_SELEC));
}
