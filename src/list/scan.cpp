#include "list/scan.h"

#include <algorithm>
#include <string>

#include "dos/clock.h"
#include "files/record.h"
#include "listing/listing.h"

namespace list {

namespace {

// Walks the records from record `newest` towards record 1 (record 0, the
// header, is never read) and asks `rule` of each what to do. Its place lives
// in locals, not in the run's state, which every listed row may change (so it
// would be read back after each), and a pointer steps down each block read.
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
  files::TodaysRun todays_run;
  dos::Day today;
  const std::string& today_key;
  files::TodaysRun::Step step(files::RecordView rec) { return todays_run.step(today.holds(rec.date())); }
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
    return rec.message_number() > last_seen && rec.date() >= window_first ? files::TodaysRun::kList
                                                                          : files::TodaysRun::kStop;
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

}  // namespace list
