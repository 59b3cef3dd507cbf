#include "list/scan.h"

#include <algorithm>
#include <string>

#include "dos/clock.h"
#include "dos/paths.h"
#include "files/record.h"
#include "listing/listing.h"
#include "list/report.h"

namespace list {

namespace {

// Walks the records from record `newest` towards record 1 (record 0, the
// header, is never read) and asks `rule` of each what to do. It walks each
// block that is read with the state in locals.
template <typename Rule>
dos::Status walk_back(RunState& run, Rule& rule, uint64_t newest) {
  uint64_t next = newest + 1;  // one above the record read next
  while (next > 1) {
    const unsigned char* raw = nullptr;
    uint64_t first = 0;
    dos::Status s = run.messages.read_record(next - 1, raw, first);
    // A file shortened during the run: the walk goes on in the records it
    // still holds, and the run tells it at its end.
    if (s.kind == dos::Status::kEnded) {
      run.messages_shortened = true;
      next = run.messages.delivered_end();
      continue;
    }
    if (!s.ok()) return s;
    // The records of the block down to its first, or to record 1: one count for both.
    for (const uint64_t stop = std::max<uint64_t>(first, 1); next > stop; --next, raw -= files::kRecordSize) {
      files::TodaysRun::Step step = rule.step(files::RecordView(raw));
      if (step == files::TodaysRun::kStop) return {};
      if (step == files::TodaysRun::kList && is_listed(run, raw)) {
        list_row(run, raw, rule.date_key(files::RecordView(raw)));
        if (run.console.failed()) return {};  // the user is gone: no more rows
      }
    }
  }
  return {};
}

// Today's run: every row shows today's date key.
struct TodayRule {
  files::TodaysRun run;
  dos::Day today;
  const std::string& today_key;
  files::TodaysRun::Step step(files::RecordView rec) { return run.step(today.holds(rec.date())); }
  std::string_view date_key(files::RecordView) const { return today_key; }
};

// Since the last run: newer than the number the user was last shown and
// inside the window, newest first, up to the first record that is not.
struct SinceLastRunRule {
  int32_t last_seen;
  std::time_t window_first;
  dos::Day day;  // the day whose date key `key` is
  std::string key;
  files::TodaysRun::Step step(files::RecordView rec) const {
    return rec.message_number() > last_seen && rec.date() >= window_first ? files::TodaysRun::kList : files::TodaysRun::kStop;
  }
  // Rows of one day follow each other: a day's key is made once.
  std::string_view date_key(files::RecordView rec) {
    if (key.empty() || !day.holds(rec.date())) {
      day = dos::local_day(rec.date());
      key = dos::date_key(rec.date());
    }
    return key;
  }
};

}  // namespace

dos::Status scan_todays_run(RunState& run) {
  if (run.record_count < 2) return {};
  // The records of other days above today's run are passed over: the walk
  // starts at its newest record, found by a search that can read forward.
  uint64_t newest = 0;
  const dos::Day today = run.today;
  dos::Status s = run.messages.find_newest(
      uint64_t(run.record_count) - 1, [today](files::RecordView rec) { return today.holds(rec.date()); }, newest);
  if (s.kind == dos::Status::kEnded) run.messages_shortened = true;  // found among the records left
  else if (!s.ok()) return s;
  TodayRule rule{{}, run.today, run.today_key};
  return walk_back(run, rule, newest);
}

dos::Status scan_since_last_run(RunState& run) {
  if (run.record_count < 2) return {};
  SinceLastRunRule rule{run.user_list_number, dos::days_before(run.today, run.config.max_days - 1).first, {}, {}};
  return walk_back(run, rule, uint64_t(run.record_count) - 1);
}

dos::Status scan_messages(RunState& run) {
  if (run.config.since_last_run && run.user_list_number > 0 && run.user_list_number <= run.bbs_last_number)
    return scan_since_last_run(run);
  return scan_todays_run(run);
}

void print_closing_line(RunState& run) {
  const listing::Texts& t = run.texts();
  if (run.rows_listed == 0)
    run.console.putf("%s%s%s%zu\r\n", t.none, listing::shown(run.user_name).c_str(), t.none_groups, run.groups.size());
  else
    run.console.putf("\r\n%s%lu%s%zu\r\n", t.found, static_cast<unsigned long>(uint32_t(run.rows_listed)),
                    t.found_groups, run.groups.size());
}

bool message_dir_unchanged(RunState& run) {
  int64_t length = -1;
  dos::Status s = run.messages.length_now(length);
  const bool shortened = s.ok() && (run.messages_shortened || length < run.messages.counted_length());
  if (s.ok() && !shortened) return length == run.messages.counted_length();  // one that grew is the BBS's normal work
  std::string text = "'";
  text.append(dos::absolute(run.messages.host())).append("'");
  if (shortened)
    text.append(" was shortened during the run");
  else
    text.append(" could not be measured after the listing (").append(s.op).append(": ").append(s.cause()).append(")");
  log_for_sysop(run, text + ": the number line was left as it was");
  return false;
}

}  // namespace list
