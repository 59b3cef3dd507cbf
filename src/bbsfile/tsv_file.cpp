/*
 * Splits a file into tab-separated rows, reading it in blocks of up to 64 KB. Opening takes the
 * first line that is neither empty nor a comment as the header and notes where the rows start; a
 * rewind returns to that place without reading the header again. A false result from the row
 * reader means the end only if the error text is still empty, so callers must pass it in empty.
 */
#include "bbsfile/tsv_file.h"

#include <cerrno>
#include <cstring>

namespace bbsfile {

namespace {

// The fields of a line, between its tabs.
void split_fields(const std::string& line, std::vector<std::string>& fields) {
  fields.clear();
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  // A line without tabs is one field, and "a" followed by a tab gives two, the last empty.
  fields.push_back(line.substr(start));
}

}  // namespace

bool TsvFile::open(const std::string& path, std::string& error) {
  path_ = path;
  dos::Status st = file_.open_host(path);
  if (!st.ok()) {
    error = st.cause();
    return false;
  }
  offset_ = 0;
  line_ = 0;
  buffer_.clear();
  pos_ = 0;
  std::string line;
  while (next_line(line, error)) {
    if (line_ == 1 && line.starts_with("\xEF\xBB\xBF")) {
      error = path + " line 1: starts with a UTF-8 byte order mark; save the file without it";
      return false;
    }
    if (line.empty() || line[0] == '#') continue;
    split_fields(line, header_);
    // Bytes read but not yet consumed are taken off: with 100 read and the header's line ending at
    // 20, the rows start at 100 - 80 = 20.
    body_ = offset_ - int64_t(buffer_.size() - pos_);
    body_line_ = line_;
    return true;
  }
  if (error.empty()) error = path + ": no header row naming the fields";
  return false;
}

void TsvFile::rewind() {
  offset_ = body_;
  line_ = body_line_;
  buffer_.clear();
  pos_ = 0;
}

// The next line without its line end; false at the end of the file, or with
// `error` set when a read failed.
bool TsvFile::next_line(std::string& line, std::string& error) {
  for (;;) {
    size_t lf = buffer_.find('\n', pos_);
    // The last line may lack its line end, but it counts as whole only once the file is read
    // through.
    if (lf != std::string::npos || (buffer_.size() > pos_ && offset_ >= file_.length())) {
      size_t end = lf == std::string::npos ? buffer_.size() : lf;
      line.assign(buffer_, pos_, end - pos_);
      pos_ = lf == std::string::npos ? buffer_.size() : lf + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      ++line_;
      return true;
    }
    // An unfinished line stays in the buffer, so that the next block continues it.
    buffer_.erase(0, pos_);
    pos_ = 0;
    if (offset_ >= file_.length()) return false;
    char block[65536];
    int64_t got = file_.read_at(offset_, block, sizeof block);
    if (got < 0) {
      error = path_ + ": " + std::strerror(errno);
      return false;
    }
    if (got == 0) {
      offset_ = file_.length();  // shortened meanwhile: what is there is all
      continue;
    }
    offset_ += got;
    buffer_.append(block, size_t(got));
  }
}

bool TsvFile::next(std::vector<std::string>& fields, int& line, std::string& error) {
  std::string text;
  while (next_line(text, error)) {
    if (text.empty() || text[0] == '#') continue;
    split_fields(text, fields);
    line = line_;
    if (fields.size() != header_.size()) {
      error = path_ + " line " + std::to_string(line) + ": " + std::to_string(fields.size()) +
              " fields, but the header names " + std::to_string(header_.size());
      return false;
    }
    return true;
  }
  return false;
}

}  // namespace bbsfile
