#include "run/scan.h"

#include "files/record.h"
#include "listing/listing.h"

dos::Status scan_todays_run(RunState& rs) {
  // A full scan visits every record: it walks each block that is read
  // with the state in locals.
  const dos::Day today = rs.today;
  TodaysRun run;
  uint32_t next = uint32_t(rs.record_count);  // one above the record read next; record 0 is never read
  while (next > 1) {
    const unsigned char* raw = nullptr;
    uint32_t first = 0;
    dos::Status s = rs.messages.read_record(next - 1, raw, first);
    // A file shortened during the run just ends the scan.
    if (!s.ok()) return s.kind == dos::Status::kReadFailed ? s : dos::Status{};
    for (uint32_t in_block = next - first; in_block > 0 && next > 1; --in_block, raw -= kRecordSize) {
      TodaysRun::Step step = run.step(today.holds(RecordView(raw).date()));
      if (step == TodaysRun::kStop) return {};
      if (step == TodaysRun::kList) list_if_concerned(rs, raw);
      --next;
    }
  }
  return {};
}

void print_closing_line(RunState& rs) {
  if (rs.rows_listed == 0)
    rs.console.putf("- Er zijn geen berichten voor U %s.  Geselecteerde LC-groepen: %zu\r\n",
                    shown(rs.user_name).c_str(), rs.groups.size());
  else
    rs.console.putf("\r\nGevonden berichten: %lu   Geselecteerde LC-groepen: %zu\r\n",
                    static_cast<unsigned long>(uint32_t(rs.rows_listed)), rs.groups.size());
}
