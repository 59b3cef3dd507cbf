// The scan and the listing over any DIRMES.SYS image: the run answers with a
// listing and its closing line, and lists no more records than it examines.
#include "fuzz_support.h"
#include "files/message_dir.h"
#include "output_forms.h"
#include "run/scan.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_scratch_dir();
  if (size < 1) return 0;
  // The first byte chooses the user's setting; the rest is the file.
  const uint8_t setting = data[0];
  write_file("DIRMES.SYS", data + 1, size - 1);

  RunState rs(-1);
  const std::time_t now = 1766491200;  // 2025-12-23 12:00 UTC
  rs.date2 = dos::date_key(now);
  rs.today = dos::local_day(now);
  rs.CALL = "PA3XYZ";
  rs.readALL = setting & 1;
  static const std::vector<std::string> choices[] = {{}, {"7PLUS"}, {"NEWS", "7PLUS"}, {"NEWS", "SPORT"}};
  for (const std::string& g : choices[(setting >> 1) & 3]) {
    rs.SELECTED.add(g);
    rs.mode_7PLUS = rs.mode_7PLUS || g == "7PLUS";
  }
  rs.tot_SELEC = int32_t(rs.SELECTED.size());

  PROPERTY(count_records("DIRMES.SYS", rs.count_REC).ok());
  PROPERTY(rs.count_REC == int32_t((size - 1) / 194));
  PROPERTY(rs.IN.open("DIRMES.SYS").ok());
  if (rs.IN.read_header(rs.rec).ok()) rs.last_REC = rs.rec.m_number;
  PROPERTY(scan_TODAY(rs).ok());
  rs.IN.close();
  print_closing_line(rs);

  PROPERTY(rs.found_REC >= 0 && rs.found_REC <= std::max(0, rs.count_REC - 1));
  PROPERTY(output_form(rs.console.text()) == Form::listing);
  PROPERTY((rs.found_REC == 0) == (rs.console.text().find("Rec#  \xB3") == std::string::npos));
  return 0;
}
