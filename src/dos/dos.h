// The DOS side of the program on a Linux host: paths, files, the console
// stream and the clock text, behaving as the DOS C library would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace dos {

/// Maps a DOS path onto a host path: "\" and "/" separate, a drive is dropped,
/// and each name is matched ignoring the case of a-z. "" stays "".
std::string host_path(std::string_view dos_path);

/// True when the path names an existing entry of any kind (access mode 0).
bool exists(std::string_view dos_path);

/// Creates one directory level; false when it cannot be created.
bool make_dir(std::string_view dos_path);

/// A file opened for binary reading, read by position.
class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile() { close(); }
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  /// Opens an existing file; fails on a directory, and with `update` (DOS
  /// access mode 2) also on a read-only file. Nothing is ever written.
  bool open(std::string_view dos_path, bool update = false);
  void close();
  bool is_open() const { return fd_ >= 0; }
  /// The file's length in bytes when it was opened, or -1 when it is not open.
  int64_t length() const { return length_; }
  /// Reads up to `n` bytes from `offset`; returns how many were read.
  size_t read_at(int64_t offset, void* buf, size_t n) const;

 private:
  int fd_ = -1;
  int64_t length_ = -1;
};

/// A DOS text file read as an "rt" stream: CR bytes are dropped and a
/// Ctrl-Z byte ends the data.
class TextReader {
 public:
  TextReader() = default;
  ~TextReader() { close(); }
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  /// Opens an existing file; fails on a directory.
  bool open(std::string_view dos_path);
  void close();
  /// Reads the next line as fgets into 255 bytes does: at most 254
  /// characters, its LF included. False at the end of the data.
  bool read_line(std::string& line);

 private:
  int next_byte();

  int fd_ = -1;
  bool ended_ = false;
  size_t pos_ = 0, len_ = 0;
  unsigned char buf_[4096];
};

/// Replaces a text file as a whole by `text` written in DOS text mode (each LF
/// as CR LF), through a temporary file and a rename, keeping the old file's
/// permissions. On failure the old file stays as it was and false is returned.
bool replace_text_file(std::string_view dos_path, std::string_view text);

/// Standard output as a DOS text stream: every LF byte goes out as CR LF.
/// Write failures are ignored, a closed pipe included, as DOS ignores them.
class Console {
 public:
  /// Writes to `fd`; with -1 everything is kept in memory (for tests).
  explicit Console(int fd = 1);
  ~Console() { flush(); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void put(std::string_view bytes);
  void putf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void flush();
  /// What has been written and not yet flushed (all of it when fd is -1).
  const std::string& text() const { return buf_; }

 private:
  int fd_;
  std::string buf_;
};

/// The date key of a time in local time: two-digit day, "-", English
/// three-letter month ("05-May"). Honours TZ.
std::string date_key(std::time_t t);

/// The times whose local calendar date (with its year) is that of one day.
struct Day {
  std::time_t first = 0;  ///< first second of the day
  std::time_t end = 0;    ///< first second of the next day
  bool holds(std::time_t t) const { return t >= first && t < end; }
};

/// The local day that holds `now`, exact across daylight-saving changes.
Day local_day(std::time_t now);

}  // namespace dos
