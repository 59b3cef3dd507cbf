// The scan and the listing over any DIRMES.SYS image: the run answers with a
// listing and its closing line, and lists no more records than it examines.
#include "dos/clock.h"
#include "files/message_dir.h"
#include "fuzz_support.h"
#include "list/closing_line.h"
#include "list/scan.h"
#include "output_forms.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_scratch_dir();
  if (size < 1) return 0;
  // The first byte chooses the user's setting; the rest is the file.
  const uint8_t setting = data[0];
  write_file("DIRMES.SYS", data + 1, size - 1);

  list::RunState run(-1);
  const std::time_t now = 1766491200;  // 2025-12-23 12:00 UTC
  run.today_key = dos::date_key(now);
  run.today = dos::local_day(now);
  run.call = "PA3XYZ";
  run.read_all = (setting & 1) != 0;
  static const std::vector<std::string> choices[] = {{}, {"7PLUS"}, {"NEWS", "7PLUS"}, {"NEWS", "SPORT"}};
  for (const std::string& g : choices[(setting >> 1) & 3]) run.groups.add(g);

  PROPERTY(run.messages.open("DIRMES.SYS").ok());
  run.record_count = run.messages.record_count();
  PROPERTY(run.record_count == int64_t((size - 1) / 194));
  PROPERTY(run.messages.header().kind == (size - 1 >= 194 ? dos::Status::kOk : dos::Status::kEnded));
  run.bbs_last_number = run.messages.last_number();
  PROPERTY(scan_todays_run(run).ok());
  run.messages.close();
  print_closing_line(run);

  PROPERTY(run.rows_listed >= 0 && run.rows_listed <= std::max<int64_t>(0, run.record_count - 1));
  PROPERTY(output_form(run.console.text()) == OutputForm::listing);
  PROPERTY((run.rows_listed == 0) == (run.console.text().find("Rec#  \xB3") == std::string::npos));
  return 0;
}
