// The tab-separated files that bbsfile make reads, a row at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/file_io.h"

namespace bbsfile {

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

}  // namespace bbsfile
