/*
 * Takes the message directory's length once more after the listing and holds it against the count
 * the scan worked from; a file that grew answers false without a log line.
 */
#include "list/changed_file.h"

#include <cstdint>
#include <string>

#include "dos/paths.h"
#include "list/report.h"

namespace list {

bool message_dir_unchanged(RunState& run) {
  int64_t length = -1;
  dos::Status s = run.messages.length_now(length);
  // A read that ended early counts even when the length has since grown back.
  const bool shortened = s.ok() && (run.messages_shortened || length < run.messages.counted_length());
  if (s.ok() && !shortened) return length == run.messages.counted_length();  // one that grew is the BBS's normal work
  std::string text = "'";
  text.append(dos::absolute(run.messages.host())).append("'");
  if (shortened) text.append(" was shortened during the run");
  else
    text.append(" could not be measured after the listing (").append(s.op).append(": ").append(s.cause()).append(")");
  log_for_sysop(run, text + ": the number line was left as it was");
  return false;
}

}  // namespace list
