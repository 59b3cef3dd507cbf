// bbsfile check: what makes list show other messages than one expects.

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bbsfile/commands.h"
#include "bbsfile/records.h"
#include "bbsfile/times.h"
#include "dos/clock.h"
#include "files/message_dir.h"
#include "files/record.h"

namespace bbsfile {

namespace {

// The local day of "YYYY-MM-DD"; false when there is no such date.
bool read_day(const std::string& text, dos::Day& day) {
  int32_t t = 0;
  std::string why;
  if (text.size() != 10 || !read_time(text + " 12:00", std::time(nullptr), t, why)) return false;
  day = dos::local_day(t);
  return true;
}

// Message numbers counted as they are put: how many lie above a number, and
// the n-th lowest, each in a few steps (a Fenwick tree over the file's
// distinct numbers), so that a file in any order is checked in n log n.
class NumberCounts {
 public:
  explicit NumberCounts(std::vector<int32_t> values) : values_(std::move(values)) {
    std::sort(values_.begin(), values_.end());
    values_.erase(std::unique(values_.begin(), values_.end()), values_.end());
    tree_.assign(values_.size() + 1, 0);
  }
  void put(int32_t v) {
    for (size_t i = rank(v); i < tree_.size(); i += i & -i) ++tree_[i];
    ++total_;
  }
  int64_t total() const { return total_; }
  /// How many of those put lie above `v`.
  int64_t above(int32_t v) const {
    int64_t at_or_below = 0;
    for (size_t i = rank(v); i > 0; i -= i & -i) at_or_below += tree_[i];
    return total_ - at_or_below;
  }
  /// The n-th lowest of those put, counting from 1 (n at most how many were put).
  int32_t nth_lowest(int64_t n) const {
    size_t at = 0;
    for (size_t step = std::bit_floor(tree_.size()); step > 0; step >>= 1)
      if (at + step < tree_.size() && tree_[at + step] < n) {
        at += step;
        n -= tree_[at];
      }
    return values_[at];
  }

 private:
  // How many distinct numbers are at or below v: v's place, from 1, when it is one.
  size_t rank(int32_t v) const { return size_t(std::upper_bound(values_.begin(), values_.end(), v) - values_.begin()); }

  std::vector<int32_t> values_;
  std::vector<int64_t> tree_;
  int64_t total_ = 0;
};

// "12", "12 and 14", "12, 14 and 20"; past eight, how many more.
std::string number_list(const std::vector<int32_t>& shown, int64_t all) {
  std::string text;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (i > 0) text += i + 1 == shown.size() && int64_t(shown.size()) == all ? " and " : ", ";
    text += std::to_string(shown[i]);
  }
  if (all > int64_t(shown.size())) text += " and " + std::to_string(all - int64_t(shown.size())) + " more";
  return text;
}

// The records at which a listing since the last run stops with messages still
// before it, each with the number lines it stops and the messages they miss.
// That listing walks back from the last record while the message numbers lie
// above the user's number line L, so record K stops it for every L from K's
// number up to below the lowest number after K; such an L misses the messages
// before K numbered above it. list goes by the number line only from 1 to the
// header's number. `numbers` are the message numbers of record 1 on.
void report_stops(const std::vector<int32_t>& numbers, int32_t header_last,
                  const std::function<void(const std::string&)>& finding) {
  // The records numbered below every later one, last first: only they stop a listing.
  struct Stop {
    size_t at;             // its place in `numbers`
    int64_t lowest_after;  // the lowest number after it (past any number when none)
  };
  std::vector<Stop> stops;
  int64_t lowest = int64_t(INT32_MAX) + 1;
  for (size_t at = numbers.size(); at-- > 0;)
    if (numbers[at] < lowest) {
      stops.push_back({at, lowest});
      lowest = numbers[at];
    }
  NumberCounts before(numbers);
  size_t highest_at = 0, next = 0;
  for (auto stop = stops.rbegin(); stop != stops.rend(); ++stop) {
    for (; next < stop->at; ++next) {
      before.put(numbers[next]);
      if (numbers[next] > numbers[highest_at]) highest_at = next;
    }
    const int32_t number = numbers[stop->at];
    if (stop->at == 0 || numbers[highest_at] <= number) continue;  // nothing before it is missed
    const int64_t first_line = std::max<int64_t>(number, 1);
    const int64_t last_line = std::min<int64_t>({stop->lowest_after - 1, numbers[highest_at] - 1, header_last});
    if (first_line > last_line) continue;
    const int64_t missed = before.above(int32_t(first_line));
    std::vector<int32_t> shown;
    for (int64_t n = 1; n <= std::min<int64_t>(missed, 8); ++n)
      shown.push_back(before.nth_lowest(before.total() - missed + n));
    std::string lines = std::to_string(first_line);
    if (last_line > first_line) lines += " to " + std::to_string(last_line);
    std::string what = (missed == 1 ? "message " : "messages ") + number_list(shown, missed);
    // Over a range of number lines, a message at or below a user's line is no loss to that user.
    if (before.above(int32_t(last_line)) != missed) what = "those above it of " + what;
    finding("record " + std::to_string(stop->at + 1) + " (" + std::to_string(number) + ") below record " +
            std::to_string(highest_at + 1) + " (" + std::to_string(numbers[highest_at]) +
            "): a user whose number line is " + lines + " misses " + what);
  }
}

// The last record dated before the window of a listing since the last run,
// which stops that listing for every user who reaches it: those whose number
// line lies below every number after it. Such a user misses the messages
// before it that are inside the window and numbered above the line. Lines
// from its own number up are stopped by that number, as report_stops says.
struct WindowStop {
  int64_t at = -1;  // its index in the file; -1: none
  int32_t number = 0;
  int64_t lowest_after = 0;   // the lowest number after it (past any number when none)
  std::vector<int32_t> kept;  // the numbers of the records before it inside the window
};

void report_window_stop(WindowStop& stop, int32_t header_last, int max_days,
                        const std::function<void(const std::string&)>& finding) {
  std::vector<int32_t>& kept = stop.kept;
  std::sort(kept.begin(), kept.end());
  const int64_t last_line = std::min<int64_t>({stop.lowest_after - 1, header_last, int64_t(stop.number) - 1});
  // The number lines that miss the same messages, lowest first: each such run
  // ends below the next message it no longer misses.
  struct Lines {
    int64_t first, last;
    size_t missed_from;  // the first message of `kept` that they miss
  };
  std::vector<Lines> runs;
  for (int64_t line = 1; line <= last_line;) {
    const size_t from = size_t(std::upper_bound(kept.begin(), kept.end(), line) - kept.begin());
    if (from == kept.size()) break;
    const int64_t last = std::min<int64_t>(last_line, int64_t(kept[from]) - 1);
    runs.push_back({line, last, from});
    line = last + 1;
  }
  if (runs.empty()) return;
  auto messages = [&kept](size_t from) {
    const int64_t missed = int64_t(kept.size() - from);
    const auto first = kept.begin() + int64_t(from);
    const std::vector<int32_t> shown(first, first + std::min<int64_t>(missed, 8));
    return (missed == 1 ? "message " : "messages ") + number_list(shown, missed);
  };
  // Of more than four runs, the fourth on are told as one, as report_stops tells a range of lines.
  const size_t told = runs.size() > 4 ? 3 : runs.size();
  std::string text = "record " + std::to_string(stop.at) + " (" + std::to_string(stop.number) + ") dated before the " +
                     std::to_string(max_days) + "-day window: a user whose number line is " +
                     std::to_string(runs[0].last) + (runs[0].last > 1 ? " or lower" : "") + " misses " +
                     messages(runs[0].missed_from);
  for (size_t r = 1; r < told; ++r) {
    text += "; one whose line is " + std::to_string(runs[r].first);
    if (runs[r].last > runs[r].first) text += " to " + std::to_string(runs[r].last);
    text += " misses " + messages(runs[r].missed_from);
  }
  if (told < runs.size())
    text += "; one whose line is " + std::to_string(runs[told].first) + " to " + std::to_string(runs.back().last) +
            " misses those above it of " + messages(runs[told].missed_from);
  finding(text);
}

// A record that the walk finds wanting: dated after the clock's now, or of
// today but behind the record where the listing stops.
struct RecordFinding {
  enum Kind { kFuture, kNeverListed } kind;
  int64_t at;
  int32_t number;
  std::time_t date;
};

// What the walk over the records, from the last back to record 1 as list
// walks them, and the header record after them hold.
struct Walk {
  explicit Walk(int64_t count) : numbers(size_t(std::max<int64_t>(0, count - 1))) {}

  std::vector<RecordFinding> findings;  // in the order the walk met them
  size_t of_today = 0, listed_run = 0;
  int64_t stop = -1;  // the record that ends the scan
  int32_t highest = 0;
  int64_t highest_at = -1;
  // The message numbers of record 1 on, kept as the walk reads them, for the
  // stops of a listing since the last run: one read of the file serves both.
  std::vector<int32_t> numbers;
  int64_t numbers_read = 0;
  WindowStop window_stop;
  int32_t header_last = 0;  // the header record's last message number
  std::string failure;      // why a read failed; nothing after it was read
};

Walk walk_records(dos::BinaryFile& in, int64_t count, const dos::Day& day, std::time_t now, std::time_t window_first) {
  Walk walk(count);
  files::TodaysRun run;
  int64_t lowest = int64_t(INT32_MAX) + 1;  // the lowest number of the records read so far
  bool ok = for_each_record(in, files::kRecordSize, 1, count, true, [&](int64_t i, const char* rec, size_t) {
    const files::RecordView view(rec);
    const int32_t number = view.message_number();
    walk.numbers[size_t(i - 1)] = number;
    ++walk.numbers_read;
    const std::time_t date = view.date();
    if (walk.highest_at < 0 || number > walk.highest) {
      walk.highest = number;
      walk.highest_at = i;
    }
    if (date > now) walk.findings.push_back({RecordFinding::kFuture, i, number, date});
    if (walk.window_stop.at < 0 && date < window_first) walk.window_stop = {i, number, lowest, {}};
    else if (walk.window_stop.at >= 0 && date >= window_first) walk.window_stop.kept.push_back(number);
    lowest = std::min<int64_t>(lowest, number);
    bool today = day.holds(date);
    walk.of_today += today;
    if (walk.stop < 0) {
      files::TodaysRun::Step step = run.step(today);
      if (step == files::TodaysRun::kStop) walk.stop = i;
      walk.listed_run += step == files::TodaysRun::kList;
    } else if (today) {
      walk.findings.push_back({RecordFinding::kNeverListed, i, number, date});
    }
  });
  if (!ok) {
    walk.failure = std::strerror(errno);
    return walk;
  }
  if (count > 0) {
    char header[files::kRecordSize];
    if (int64_t got = in.read_at(0, header, sizeof header); got != files::kRecordSize) {
      walk.failure = got < 0 ? std::strerror(errno) : "shortened";
      return walk;
    }
    walk.header_last = files::RecordView(header).message_number();
  }
  return walk;
}

// Prints what the walk found, then what the header record, the numbers and
// the file's tail tell, then the summary line; returns the exit status. A read
// that failed is reported after the findings before it.
int report(const std::string& path, int64_t length, Walk& walk, int max_days) {
  const int64_t count = length / files::kRecordSize;
  size_t findings = 0;
  auto finding = [&findings](const std::string& text) {
    std::printf("%s\n", text.c_str());
    ++findings;
  };
  for (const RecordFinding& f : walk.findings) {
    const std::string where = "record " + std::to_string(f.at) + " (number " + std::to_string(f.number) + ", " +
                              show_time(int32_t(f.date), false) + ")";
    if (f.kind == RecordFinding::kFuture) finding(where + ": dated in the future");
    else
      finding(where + ": of today, but behind record " + std::to_string(walk.stop) +
              " of another day, where the listing stops: never listed");
  }
  if (!walk.failure.empty()) return file_error(path, walk.failure);
  if (count > 0) {
    const int32_t last = walk.header_last;
    if (walk.highest_at > 0 && last < walk.highest)
      finding("record 0: the header's last message number " + std::to_string(last) +
              " is lower than the highest message number " + std::to_string(walk.highest) + " (record " +
              std::to_string(walk.highest_at) + ")");
    // A file shortened during the check holds no whole run of numbers to report on.
    if (walk.numbers_read == int64_t(walk.numbers.size())) {
      report_stops(walk.numbers, last, finding);
      if (walk.window_stop.at > 0) report_window_stop(walk.window_stop, last, max_days, finding);
    }
  }
  if (length % files::kRecordSize != 0)
    finding("the file ends in " + std::to_string(length % files::kRecordSize) + " bytes that are no whole record");
  std::printf("%s: %lld records, %zu of the day, %zu in the run the listing shows; %zu %s\n", path.c_str(),
              static_cast<long long>(count), walk.of_today, walk.listed_run, findings,
              findings == 1 ? "finding" : "findings");
  if (int status = finish_output()) return status;
  return findings == 0 ? 0 : 1;
}

}  // namespace

int check(const std::string& path, const std::optional<std::string>& today_text, int max_days) {
  dos::Day day;
  const std::time_t now = std::time(nullptr);
  if (today_text && !read_day(*today_text, day))
    return usage_error("bbsfile check", "--today " + *today_text + " is no date (YYYY-MM-DD)");
  if (!today_text) day = dos::local_day(now);
  // A listing since the last run looks back over today and the days before it, as list's MAXDAYS: has it.
  const std::time_t window_first = dos::days_before(day, max_days - 1).first;
  dos::BinaryFile in;
  std::string error;
  if (!open_input(path, in, error)) return file_error(path, error);
  Walk walk = walk_records(in, in.length() / files::kRecordSize, day, now, window_first);
  return report(path, in.length(), walk, max_days);
}

}  // namespace bbsfile
