#include "run/scan.h"

#include "listing/listing.h"

dos::Status scan_TODAY(RunState& rs) {
  rs.mess_POINT = uint32_t(rs.count_REC);
  while (rs.mess_POINT > 1) {
    const unsigned char* raw = nullptr;
    dos::Status s = rs.IN.read_record(rs.mess_POINT - 1, raw);
    if (s.kind == dos::Status::kReadFailed) return s;
    if (!s.ok()) break;  // the file was shortened during the run
    if (rs.today.holds(record_date(raw))) {
      show_MESS(rs, raw);
      rs.date_FOUND = 1;
    } else if (rs.date_FOUND == 1) {
      rs.mess_POINT = 1;
    }
    --rs.mess_POINT;
  }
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
