// bbsfile dump and bbsfile users: every record of a file, as a table for
// people or as the tab-separated form that bbsfile make reads back.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bbsfile/commands.h"
#include "bbsfile/makers.h"
#include "bbsfile/records.h"
#include "bbsfile/text_escapes.h"
#include "bbsfile/times.h"
#include "files/record.h"
#include "files/user_record.h"

namespace bbsfile {

namespace {

// The notes of a dump; a file of a million bad records must not fill memory.
// At most 100 notes on records are given, after the records (on standard
// error for --tsv, as they come), then how many more there were; the notes on
// the file as a whole (its tail) come last, always.
struct Notes {
  // Chooses where notes go: for --tsv straight to standard error, for the table form after the
  // rows.
  bool to_stderr;
  // Filled only for the table form, where a note printed at once would land between the rows.
  std::vector<std::string> kept;
  // `given` counts the notes printed or kept and stops at 100, `more` those dropped after that:
  // 250 bad records with one note each end as given 100, more 150.
  size_t given = 0, more = 0;
  std::vector<std::string> on_file;
  void add_on_file(const std::string& note) { on_file.push_back(note); }
  void add(const std::string& note) {
    if (given == 100) {
      ++more;
    } else if (to_stderr) {
      std::fprintf(stderr, "note: %s\n", note.c_str());
      ++given;
    } else {
      kept.push_back(note);
      ++given;
    }
  }
  // For --tsv `kept` is empty, since add has already written those notes, and the rest goes to
  // standard error, so standard output carries nothing but the table.
  void print() const {
    for (const std::string& note : kept) std::printf("note: %s\n", note.c_str());
    if (more > 0) std::fprintf(to_stderr ? stderr : stdout, "note: %zu more notes like these\n", more);
    for (const std::string& note : on_file) std::fprintf(to_stderr ? stderr : stdout, "note: %s\n", note.c_str());
  }
};

// The fields refused here must agree with the fixed column names that dump gives its table head,
// or the cells would stand under the wrong names.
bool shown_in_table(const files::RecordField& f) {
  return std::strcmp(f.name, "m_datecr") != 0 && std::strcmp(f.name, "m_datech") != 0 &&
         std::strcmp(f.name, "m_mustfwd") != 0 && std::strcmp(f.name, "m_readyfwd") != 0;
}

// Builds the cells of record `i` behind its index, in the order of kRecordFields. `notes` is null
// while dump only measures, so that a record seen in both passes is noted once.
std::vector<std::string> message_row(int64_t i, const char* rec, bool tsv, Notes* notes) {
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(rec);
  std::vector<std::string> row = {std::to_string(i)};
  for (const files::RecordField& f : files::kRecordFields) {
    if (!tsv && !shown_in_table(f)) continue;
    if (f.number) {
      int32_t v = files::le32_at(raw, f.offset);
      row.push_back((is_time_field(f) && v != 0) ? show_time(v, tsv) : std::to_string(v));
      continue;
    }
    const char* text = rec + f.offset;
    // A text may fill its field and have no NUL, so the search must stop at the width or it would
    // run into the next field.
    size_t n = strnlen(text, f.width);
    // A one-byte field has no room for a NUL beside its character, so it is not noted.
    if (notes != nullptr && n == f.width && f.width > 1)
      notes->add("record " + std::to_string(i) + ": " + std::string(f.name + 2) + " has no NUL (" +
                 std::to_string(f.width) + " bytes shown)");
    row.push_back(show_text(std::string_view(text, n)));
  }
  return row;
}

// A file whose size is no multiple of its record but one of the other file's
// is likely that file, given by mistake.
void warn_if_other(const std::string& path, int64_t size, int64_t record, int64_t other, const char* other_name,
                   const char* command) {
  // An empty file, or one whose size suits this record, gets no warning. It is only a hint on
  // standard error: the command goes on and reads the file as asked.
  if (size > 0 && size % record != 0 && size % other == 0)
    std::fprintf(stderr,
                 "bbsfile: %s: warning: %lld bytes are no whole number of %lld-byte records; it looks like %s "
                 "(try 'bbsfile %s')\n",
                 path.c_str(), static_cast<long long>(size), static_cast<long long>(record), other_name, command);
}

}  // namespace

int dump(const std::string& path, bool tsv) {
  dos::BinaryFile in;
  std::string error;
  if (!open_input(path, in, error)) return file_error(path, error);
  warn_if_other(path, in.length(), files::kRecordSize, files::kUserRecordSize, "INF.SYS", "users");
  // Rounds down: bytes after the last whole record are not shown as a record, only counted in a
  // note at the end.
  const int64_t count = in.length() / files::kRecordSize;
  TablePrinter table{tsv, {}};
  std::vector<std::string> head = {"index"};
  for (const std::string& name : message_columns()) head.push_back(name);
  if (!tsv) head = {"#", "T", "S", "number", "size", "date", "bbs", "route", "exped", "to", "bid", "title", "free"};
  const int64_t first = tsv ? 0 : 1;  // the table shows the header record above it
  if (!tsv) {
    // The widths must be known before the first row is printed, so the table form reads the file
    // twice instead of holding its rows in memory; the tab-separated form needs only the second
    // pass.
    table.measure(head);
    bool ok = for_each_record(in, files::kRecordSize, first, count, false, [&](int64_t i, const char* rec, size_t) {
      table.measure(message_row(i, rec, false, nullptr));
    });
    if (!ok) return file_error(path, std::strerror(errno));
    std::printf("%s: %lld records of %lld bytes (%lld bytes)\n", path.c_str(), static_cast<long long>(count),
                static_cast<long long>(files::kRecordSize), static_cast<long long>(in.length()));
    if (count > 0) {
      char rec[files::kRecordSize];
      // The length was taken earlier, so fewer bytes here mean that the file has shrunk since;
      // only a negative result leaves its cause in errno.
      if (int64_t got = in.read_at(0, rec, sizeof rec); got != files::kRecordSize)
        return file_error(path, got < 0 ? std::strerror(errno) : "shortened");
      std::printf("record 0 is the header record: last message number %d\n", files::RecordView(rec).message_number());
    }
  }
  Notes notes{tsv, {}, 0, 0, {}};
  table.print(head);
  bool ok = for_each_record(in, files::kRecordSize, first, count, false,
                            [&](int64_t i, const char* rec, size_t) { table.print(message_row(i, rec, tsv, &notes)); });
  if (!ok) return file_error(path, std::strerror(errno));
  if (in.length() % files::kRecordSize != 0)
    notes.add_on_file(std::to_string(in.length() % files::kRecordSize) + " bytes after the last whole record");
  // A file shorter than one record gets this note and the one on its tail, an empty file only this
  // one.
  if (count == 0) notes.add_on_file("no whole record: no header record");
  notes.print();
  return finish_output();
}

int users(const std::string& path, bool tsv) {
  dos::BinaryFile in;
  std::string error;
  if (!open_input(path, in, error)) return file_error(path, error);
  warn_if_other(path, in.length(), files::kUserRecordSize, files::kRecordSize, "DIRMES.SYS", "dump");
  // Rounds up, unlike dump, so that a short last record counts too: two whole records and one byte
  // more give 3.
  const int64_t count = (in.length() + files::kUserRecordSize - 1) / files::kUserRecordSize;
  TablePrinter table{tsv, {}};
  const std::vector<std::string> head = {"index", "name"};
  auto row = [](int64_t i, const char* rec, size_t size) {
    std::string field;
    // A record that ends before the name gives an empty one; without this test the unsigned
    // subtraction below would wrap round to a huge length.
    if (size > size_t(files::kUserNameOffset))
      field.assign(rec + files::kUserNameOffset,
                   std::min(files::kUserNameWidth, size - size_t(files::kUserNameOffset)));
    return std::vector<std::string>{std::to_string(i), show_text(field.substr(0, field.find('\0')))};
  };
  // The last record may be short: it is read as far as it goes.
  auto visit_all = [&](auto visit) {
    bool ok = for_each_record(in, files::kUserRecordSize, 0, in.length() / files::kUserRecordSize, false, visit);
    // True only when a tail is left over, as `count` is rounded up and this division down.
    if (ok && count > in.length() / files::kUserRecordSize) {
      std::vector<char> rec(size_t(files::kUserRecordSize), '\0');
      int64_t got = in.read_at((count - 1) * files::kUserRecordSize, rec.data(), rec.size());
      // Both callers take the cause from errno, so nothing that may change it should come between
      // the failed read and their message.
      if (got < 0) return false;
      visit(count - 1, rec.data(), size_t(got));
    }
    return ok;
  };
  if (!tsv) {
    table.measure(head);
    if (!visit_all([&](int64_t i, const char* rec, size_t size) { table.measure(row(i, rec, size)); }))
      return file_error(path, std::strerror(errno));
    std::printf("%s: %lld bytes\n", path.c_str(), static_cast<long long>(in.length()));
  }
  table.print(head);
  if (!visit_all([&](int64_t i, const char* rec, size_t size) { table.print(row(i, rec, size)); }))
    return file_error(path, std::strerror(errno));
  if (in.length() % files::kUserRecordSize != 0)
    std::fprintf(tsv ? stderr : stdout, "note: the last record is short: %lld of %lld bytes\n",
                 static_cast<long long>(in.length() % files::kUserRecordSize),
                 static_cast<long long>(files::kUserRecordSize));
  return finish_output();
}

}  // namespace bbsfile
