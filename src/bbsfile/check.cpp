// bbsfile check: what makes list show other messages than one expects.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "bbsfile/bbs_tables.h"
#include "bbsfile/commands.h"
#include "bbsfile/records.h"
#include "dos/clock.h"
#include "files/message_dir.h"
#include "files/record.h"

namespace {

// The local day of "YYYY-MM-DD"; false when there is no such date.
bool read_day(const std::string& text, dos::Day& day) {
  int32_t t = 0;
  std::string why;
  if (text.size() != 10 || !read_time(text + " 12:00", std::time(nullptr), t, why)) return false;
  day = dos::local_day(t);
  return true;
}

}  // namespace

int check(const std::string& path, const std::optional<std::string>& today_text) {
  dos::Day day;
  const std::time_t now = std::time(nullptr);
  if (today_text && !read_day(*today_text, day))
    return usage_error("bbsfile check", "--today " + *today_text + " is no date (YYYY-MM-DD)");
  if (!today_text) day = dos::local_day(now);
  dos::BinaryFile in;
  std::string error;
  if (!open_input(path, in, error)) return file_error(path, error);
  const int64_t count = in.length() / kRecordSize;

  size_t findings = 0, of_today = 0, listed_run = 0;
  TodaysRun run;
  int64_t stop = -1;      // the record that ends the scan
  int32_t highest = 0;
  int64_t highest_at = -1;
  std::string newer;        // the record read before this one (the next newer), as `where` names it
  int32_t newer_number = 0;
  auto finding = [&](const std::string& text) {
    std::printf("%s\n", text.c_str());
    ++findings;
  };
  bool ok = for_each_record(in, kRecordSize, 1, count, true, [&](int64_t i, const char* rec, size_t) {
    const RecordView view(rec);
    const int32_t number = view.message_number();
    const std::time_t date = view.date();
    const std::string where = "record " + std::to_string(i) + " (number " + std::to_string(number) + ", " +
                              show_time(int32_t(date), false) + ")";
    if (highest_at < 0 || number > highest) {
      highest = number;
      highest_at = i;
    }
    if (date > now) finding(where + ": dated in the future");
    if (!newer.empty() && newer_number <= number)
      finding(newer + ": its message number is not greater than record " + std::to_string(i) +
              "'s, where a listing since the last run stops: what lies before it is missed");
    newer = where;
    newer_number = number;
    bool today = day.holds(date);
    of_today += today;
    if (stop < 0) {
      TodaysRun::Step step = run.step(today);
      if (step == TodaysRun::kStop) stop = i;
      listed_run += step == TodaysRun::kList;
    } else if (today) {
      finding(where + ": of today, but behind record " + std::to_string(stop) +
              " of another day, where the listing stops: never listed");
    }
  });
  if (!ok) return file_error(path, std::strerror(errno));
  if (count > 0) {
    char header[kRecordSize];
    if (in.read_at(0, header, sizeof header) != kRecordSize) return file_error(path, errno != 0 ? std::strerror(errno) : "shortened");
    int32_t last = RecordView(header).message_number();
    if (highest_at > 0 && last < highest)
      finding("record 0: the header's last message number " + std::to_string(last) +
              " is lower than the highest message number " + std::to_string(highest) + " (record " +
              std::to_string(highest_at) + ")");
  }
  if (in.length() % kRecordSize != 0)
    finding("the file ends in " + std::to_string(in.length() % kRecordSize) + " bytes that are no whole record");
  std::printf("%s: %lld records, %zu of the day, %zu in the run the listing shows; %zu %s\n", path.c_str(),
              static_cast<long long>(count), of_today, listed_run, findings, findings == 1 ? "finding" : "findings");
  if (std::fflush(stdout) != 0) return file_error("standard output", std::strerror(errno));
  return findings == 0 ? 0 : 1;
}

