#include "list/scan.h"

#include <algorithm>
#include <string>

#include "dos/clock.h"
#include "dos/paths.h"
#include "files/record.h"
#include "listing/listing.h"
#include "list/report.h"

namespace {

// Walks the records from record `newest` towards record 1 (record 0, the
// header, is never read) and asks `rule` of each what to do. It walks each
// block that is read with the state in locals.
template <typename Rule>
dos::Status walk_back(RunState& rs, Rule& rule, uint64_t newest) {
  uint64_t next = newest + 1;  // one above the record read next
  while (next > 1) {
    const unsigned char* raw = nullptr;
    uint64_t first = 0;
    dos::Status s = rs.messages.read_record(next - 1, raw, first);
    // A file shortened during the run: the walk goes on in the records it
    // still holds, and the run tells it at its end.
    if (s.kind == dos::Status::kEnded) {
      rs.messages_shortened = true;
      next = rs.messages.delivered_end();
      continue;
    }
    if (!s.ok()) return s;
    // The records of the block down to its first, or to record 1: one count for both.
    for (const uint64_t stop = std::max<uint64_t>(first, 1); next > stop; --next, raw -= kRecordSize) {
      TodaysRun::Step step = rule.step(RecordView(raw));
      if (step == TodaysRun::kStop) return {};
      if (step == TodaysRun::kList && is_listed(rs, raw)) {
        list_row(rs, raw, rule.date_key(RecordView(raw)));
        if (rs.console.failed()) return {};  // the user is gone: no more rows
      }
    }
  }
  return {};
}

// Today's run: every row shows today's date key.
struct TodayRule {
  TodaysRun run;
  dos::Day today;
  const std::string& today_key;
  TodaysRun::Step step(RecordView rec) { return run.step(today.holds(rec.date())); }
  std::string_view date_key(RecordView) const { return today_key; }
};

// Since the last run: newer than the number the user was last shown and
// inside the window, newest first, up to the first record that is not.
struct SinceLastRunRule {
  int32_t last_seen;
  std::time_t window_first;
  dos::Day day;  // the day whose date key `key` is
  std::string key;
  TodaysRun::Step step(RecordView rec) const {
    return rec.message_number() > last_seen && rec.date() >= window_first ? TodaysRun::kList : TodaysRun::kStop;
  }
  // Rows of one day follow each other: a day's key is made once.
  std::string_view date_key(RecordView rec) {
    if (key.empty() || !day.holds(rec.date())) {
      day = dos::local_day(rec.date());
      key = dos::date_key(rec.date());
    }
    return key;
  }
};

}  // namespace

dos::Status scan_todays_run(RunState& rs) {
  if (rs.record_count < 2) return {};
  // The records of other days above today's run are passed over: the walk
  // starts at its newest record, found by a search that can read forward.
  uint64_t newest = 0;
  const dos::Day today = rs.today;
  dos::Status s = rs.messages.find_newest(
      uint64_t(rs.record_count) - 1, [today](RecordView rec) { return today.holds(rec.date()); }, newest);
  if (s.kind == dos::Status::kEnded) rs.messages_shortened = true;  // found among the records left
  else if (!s.ok()) return s;
  TodayRule rule{{}, rs.today, rs.today_key};
  return walk_back(rs, rule, newest);
}

dos::Status scan_since_last_run(RunState& rs) {
  if (rs.record_count < 2) return {};
  SinceLastRunRule rule{rs.user_list_number, dos::days_before(rs.today, rs.config.max_days - 1).first, {}, {}};
  return walk_back(rs, rule, uint64_t(rs.record_count) - 1);
}

dos::Status scan_messages(RunState& rs) {
  if (rs.config.since_last_run && rs.user_list_number > 0 && rs.user_list_number <= rs.bbs_last_number)
    return scan_since_last_run(rs);
  return scan_todays_run(rs);
}

void print_closing_line(RunState& rs) {
  const Texts& t = rs.texts();
  if (rs.rows_listed == 0)
    rs.console.putf("%s%s%s%zu\r\n", t.none, shown(rs.user_name).c_str(), t.none_groups, rs.groups.size());
  else
    rs.console.putf("\r\n%s%lu%s%zu\r\n", t.found, static_cast<unsigned long>(uint32_t(rs.rows_listed)),
                    t.found_groups, rs.groups.size());
}

bool message_dir_unchanged(RunState& rs) {
  int64_t length = -1;
  dos::Status s = rs.messages.length_now(length);
  const bool shortened = s.ok() && (rs.messages_shortened || length < rs.messages.counted_length());
  if (s.ok() && !shortened) return length == rs.messages.counted_length();  // one that grew is the BBS's normal work
  std::string text = "'";
  text.append(dos::absolute(rs.messages.host())).append("'");
  if (shortened)
    text.append(" was shortened during the run");
  else
    text.append(" could not be measured after the listing (").append(s.op).append(": ").append(s.cause()).append(")");
  log_for_sysop(rs, text + ": the number line was left as it was");
  return false;
}
