// DIRMES.SYS and INF.SYS made from tab-separated tables, and the names of a
// messages table's fields, which dump writes and make reads back.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "bbsfile/tsv_file.h"
#include "dos/replace.h"

namespace bbsfile {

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

}  // namespace bbsfile
