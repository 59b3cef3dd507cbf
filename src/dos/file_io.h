// Files as the DOS C library reads them: binary files read by position, and
// text files read as an "rt" stream; each open remembers what it found.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dos/status.h"

namespace dos {

/// A file as it was when it was opened for reading, so that a rewrite can
/// replace it only while it is still that file.
struct FileId {
  std::string host;                     ///< the host path it was opened by
  Status::Kind kind = Status::kAbsent;  ///< what open found; only kOk (a regular file) and kAbsent may be replaced
  struct stat st = {};                  ///< for kOk
  int error = 0;                        ///< the host's errno, for kFailed (EISDIR for a directory)
  /// Every byte of the file as it was read, when they were kept
  /// (TextReader::keep_bytes): a replace then checks that it still holds them.
  std::optional<std::string> bytes;
};

/// A regular file opened for binary reading, read by position.
class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile() { close(); }
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  /// Opens an existing regular file without blocking. With `update` (DOS
  /// access mode 2) a file without any write bit is refused (kReadOnly),
  /// also for root. Nothing is ever written.
  Status open(std::string_view dos_path, bool update = false);
  /// As open, for a path that is the host's already (the sysop's tool).
  Status open_host(const std::string& host);
  void close();
  /// The file's length in bytes when it was opened, or -1 when it is not open.
  int64_t length() const { return length_; }
  /// The open file's length now (fstat of its descriptor): another process
  /// may have written it since the open.
  Status length_now(int64_t& length) const;
  /// Reads up to `n` bytes from `offset`: how many were read (fewer only at
  /// the end of the file), or -1 with errno set.
  int64_t read_at(int64_t offset, void* buf, size_t n) const;
  /// The failure of a read that just returned -1: its errno, "read" and the host path.
  Status read_failed() const;
  /// The host path it was opened by.
  const std::string& host() const { return host_; }

 private:
  int fd_ = -1;
  int64_t length_ = -1;
  std::string host_;  // the host path it was opened by, for its failures
};

/// A DOS text file read as an "rt" stream: CR bytes are dropped and a
/// Ctrl-Z byte ends the data.
class TextReader {
 public:
  TextReader() = default;
  ~TextReader() { close(); }
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  /// Opens an existing regular file without blocking.
  Status open(std::string_view dos_path);
  void close();
  /// After open: appends every byte of the file to `into` as it is read,
  /// reading on to the file's end past a Ctrl-Z (a replace compares them).
  void keep_bytes(std::string& into);
  /// Reads the next line as fgets into 255 bytes does: at most 254
  /// characters, its LF included; `line` stays valid until the next read.
  /// False at the end of the data or when a read failed: stopped() tells which.
  bool next_line(std::string_view& line) {
    // Most lines lie in the buffer whole, with CR LF or LF at their end: they
    // are shown where they are, the CR made the LF, and never copied, which
    // buys a user of 100,000 groups a quarter of the run's time.
    if (!ended_ && pos_ < len_) {
      size_t end = std::min(len_, pos_ + kLine);
      size_t i = line_stop(pos_, end);
      size_t lf = i < end && buf_[i] == '\r' && i + 1 < len_ && buf_[i + 1] == '\n' ? i + 1 : i;
      if (lf < end && buf_[lf] == '\n') {
        buf_[i] = '\n';
        line = std::string_view(reinterpret_cast<const char*>(buf_) + pos_, i + 1 - pos_);
        pos_ = lf + 1;
        return true;
      }
    }
    return read_line_across(line);
  }
  /// Why next_line last answered false: kEnded at the end of the data,
  /// kReadFailed when a read failed.
  const Status& stopped() const { return stopped_; }
  /// As next_line, answering kOk or what stopped() tells. (A loop over
  /// many lines calls next_line: a Status a line costs more than the line.)
  Status read_line(std::string_view& line) { return next_line(line) ? Status{} : stopped_; }
  /// What open found, for a later replace_text_file.
  const FileId& id() const { return id_; }

 private:
  // The first LF, CR or Ctrl-Z of the buffer from `from` on; `end` when none comes before it.
  size_t line_stop(size_t from, size_t end) const {
    for (size_t i = from; i < end; ++i)
      if (buf_[i] == '\n' || buf_[i] == '\r' || buf_[i] == 0x1A) return i;
    return end;
  }
  bool read_line_across(std::string_view& line);
  bool read_block();

  int fd_ = -1;
  bool ended_ = false;
  std::string* kept_ = nullptr;  // where every byte read goes too, when kept
  size_t pos_ = 0, len_ = 0;
  FileId id_;
  Status stopped_;
  // A line is at most 254 bytes, as fgets into DOS's 255-byte buffer reads it.
  static constexpr size_t kBuffer = 4096, kLine = 254;
  unsigned char buf_[kBuffer] = {};
  char line_[kLine] = {};
};

}  // namespace dos
