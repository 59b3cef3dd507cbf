// The host BBS's files as text tables for people and scripts: fields shown
// and read back, times, and the tab-separated files the tool makes them from.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/files.h"
#include "dos/replace.h"

/// A text field for people: UTF-8, with control bytes as \xNN and "\" as "\\".
std::string show_text(std::string_view cp437);

/// Reads a text written as show_text writes it; false, with `error` set, when
/// it holds a character that code page 437 lacks or a bad escape.
bool read_text(std::string_view shown, std::string& cp437, std::string& error);

/// A time for people: local "YYYY-MM-DD HH:MM:SS" and, with `offset`, "+HHMM".
std::string show_time(int32_t t, bool offset);

/// Reads a time: seconds since 1970, "now", "today HH:MM[:SS]", "-1d 18:00" or
/// "-1y 10:00" (days or years from today), or "YYYY-MM-DD HH:MM[:SS][+HHMM]"
/// in local time unless the offset is given.
bool read_time(std::string_view text, std::time_t now, int32_t& t, std::string& error);

/// A tab-separated file read a row at a time, so that memory does not grow
/// with it: a header row naming the fields, then rows. Empty lines and lines
/// starting with "#" are passed over. It can be read again from its start.
class TsvFile {
 public:
  /// Opens the file and reads its header row; false with `error` set.
  bool open(const std::string& path, std::string& error);
  /// Whether the file could be opened (else `error` of open is why, without the path).
  bool opened() const { return file_.length() >= 0; }
  const std::string& path() const { return path_; }
  const std::vector<std::string>& header() const { return header_; }
  /// The next row and its line number: false at the end, or with `error`
  /// set when a read failed or the row has another number of fields.
  bool next(std::vector<std::string>& fields, int& line, std::string& error);
  /// Back to the first row after the header.
  void rewind();

 private:
  bool next_line(std::string& line, std::string& error);

  std::string path_;
  dos::BinaryFile file_;
  std::vector<std::string> header_;
  int64_t offset_ = 0, body_ = 0;  // where the next read starts; where the rows start
  int line_ = 0, body_line_ = 0;
  std::string buffer_;
  size_t pos_ = 0;
};

struct RecordField;
/// True for the number fields that hold a time (date, datecr, datech).
bool is_time_field(const RecordField& f);

/// The field names of a messages table, in record order.
std::vector<std::string> message_columns();

/// DIRMES.SYS from a messages table, in two passes: every row is checked
/// first (false with `error` set: nothing may be written), then `write`
/// hands the file's bytes to a sink, a record at a time. The header record's
/// message number is `last`, else the table's row of index 0, else the
/// highest message number.
class DirmesMaker {
 public:
  DirmesMaker(TsvFile& table, std::time_t now, std::optional<int32_t> last) : table_(table), now_(now), last_(last) {}
  bool check(std::string& error);
  /// False when the table no longer reads as it did when checked.
  bool write(const dos::TextSink& put, std::string& error);

 private:
  bool record(const std::vector<std::string>& row, int line, std::string& rec, std::string& error);

  TsvFile& table_;
  std::time_t now_;
  std::optional<int32_t> last_;
  std::vector<int> columns_;  // the table's column of each record field, -1 for none
  int index_column_ = -1;
  int64_t first_ = 1;  // the index of the first row
  int64_t highest_ = 0;
};

/// INF.SYS from a users table with the field "name" and optionally "index",
/// in the same two passes.
class InfMaker {
 public:
  explicit InfMaker(TsvFile& table) : table_(table) {}
  bool check(std::string& error);
  bool write(const dos::TextSink& put, std::string& error);

 private:
  bool name(const std::vector<std::string>& row, int line, std::string& name, std::string& error);

  TsvFile& table_;
  int name_column_ = -1, index_column_ = -1;
  int64_t first_ = 0;
};
