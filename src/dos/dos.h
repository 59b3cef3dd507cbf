// The DOS side of the program on a Linux host: paths, files, the console
// stream and the clock text, behaving as the DOS C library would. Every
// lookup, open and read answers what it found: only the host's "no such
// entry" makes a thing absent; any other failure is reported with its errno.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "dos/words.h"

namespace dos {

/// What a lookup, an open or a read found.
struct Status {
  enum Kind {
    kOk,          ///< found, opened, read
    kAbsent,      ///< no such entry (ENOENT, ENOTDIR); for a read: the end of the data
    kNotRegular,  ///< there, but not a regular file once links are followed
    kFailed,      ///< a lookup, stat or open failed
    kReadFailed,  ///< a read failed after a good open
  };
  Kind kind = kOk;
  int error = 0;  ///< the host's errno, where the host gave one

  bool ok() const { return kind == kOk; }
  /// The answer for a failed host call: absent for ENOENT and ENOTDIR, else failed.
  static Status from_errno(int e);
};

/// Maps a DOS path onto a host path: "\" and "/" separate, a drive is dropped,
/// and each name is matched ignoring the case of a-z (the exact name first,
/// else the first in byte order). kAbsent when a name is not there (it and the
/// rest stay as written); kFailed when a lookup or a directory listing failed.
Status host_path(std::string_view dos_path, std::string& host);

/// Whether the path names an existing entry of any kind (access mode 0):
/// kOk, kAbsent or kFailed.
Status exists(std::string_view dos_path);

/// Creates one directory level. A directory that another run made meanwhile
/// counts as made.
Status make_dir(std::string_view dos_path);

/// A file as it was when it was opened for reading, so that a rewrite can
/// replace it only while it is still that file.
struct FileId {
  std::string host;                   ///< the host path it was opened by
  Status::Kind kind = Status::kAbsent;  ///< what open found; only kOk (a regular file) and kAbsent may be replaced
  struct stat st = {};                ///< for kOk
};

/// A regular file opened for binary reading, read by position.
class BinaryFile {
 public:
  BinaryFile() = default;
  ~BinaryFile() { close(); }
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;

  /// Opens an existing regular file without blocking. With `update` (DOS
  /// access mode 2) a file without any write bit is refused (kFailed,
  /// EACCES), also for root. Nothing is ever written.
  Status open(std::string_view dos_path, bool update = false);
  void close();
  /// The file's length in bytes when it was opened, or -1 when it is not open.
  int64_t length() const { return length_; }
  /// Reads up to `n` bytes from `offset`: how many were read (fewer only at
  /// the end of the file), or -1 with errno set.
  int64_t read_at(int64_t offset, void* buf, size_t n) const;
  /// As read_at, but only from what the kernel holds in memory: -1 when any
  /// of it would have to come from the disk or the read fails (a hint only:
  /// read_at tells what is true).
  int64_t read_cached(int64_t offset, void* buf, size_t n) const;
  /// Asks the kernel to read `length` bytes from `offset` ahead of need; a hint only.
  void advise(int64_t offset, int64_t length) const;
  void advise_random() const;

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

  /// Opens an existing regular file without blocking.
  Status open(std::string_view dos_path);
  void close();
  /// Reads the next line as fgets into 255 bytes does: at most 254
  /// characters, its LF included; `line` stays valid until the next read,
  /// and 8 bytes past its end may be read (of no meaning). kAbsent at the
  /// end of the data, kReadFailed when a read failed.
  Status read_line(std::string_view& line) {
    // Most lines lie in the buffer whole, with CR LF or LF at their end: they
    // are shown where they are, the CR made the LF.
    if (!ended_ && pos_ < len_) {
      size_t end = std::min(len_, pos_ + kLine);
      size_t i = line_stop(pos_, end);
      size_t lf = i < end && buf_[i] == '\r' && i + 1 < len_ && buf_[i + 1] == '\n' ? i + 1 : i;
      if (lf < end && buf_[lf] == '\n') {
        buf_[i] = '\n';
        line = std::string_view(reinterpret_cast<const char*>(buf_) + pos_, i + 1 - pos_);
        pos_ = lf + 1;
        return {};
      }
    }
    return read_line_across(line);
  }
  /// What open found, for a later replace_text_file.
  const FileId& id() const { return id_; }

 private:
  // The first LF, CR or Ctrl-Z of the buffer from `from` on; `end` when none comes before it.
  size_t line_stop(size_t from, size_t end) const {
    for (size_t i = from; i < end; i += 8) {
      uint64_t x = load_word(buf_ + i);
      uint64_t stops = zero_bytes(x ^ ('\n' * kOnes)) | zero_bytes(x ^ ('\r' * kOnes)) | zero_bytes(x ^ (0x1A * kOnes));
      if (stops != 0) return std::min(end, i + first_flagged(stops));
    }
    return end;
  }
  Status read_line_across(std::string_view& line);

  int fd_ = -1;
  bool ended_ = false;
  size_t pos_ = 0, len_ = 0;
  FileId id_;
  static constexpr size_t kBuffer = 4096, kLine = 254, kSlack = 8;
  unsigned char buf_[kBuffer + kSlack] = {};  // read as words, so never left undefined
  char line_[kLine + kSlack] = {};
};

/// Replaces the file that `was` describes by `text` in DOS text mode (each LF
/// as CR LF), keeping its permission bits. The new file is written unnamed,
/// synced, and put in place only while the old one is still the file that
/// was read (a missing one only while still missing); otherwise nothing is
/// replaced and kOk is returned, since a later run rewrites it. A file
/// without a write bit, a directory without one, or anything but a regular
/// file refuses. On any failure the old file stays as it was. Temporaries
/// that killed runs left for the same name are removed.
Status replace_text_file(const FileId& was, std::string_view text);

/// Where a text is handed a piece at a time.
using TextSink = std::function<void(std::string_view piece)>;

/// As above, for a text too large to be held whole: `text` hands it to the
/// sink it is given, a piece at a time.
Status replace_text_file(const FileId& was, const std::function<void(const TextSink&)>& text);

/// What the console's bytes become on their way out: the program writes code
/// page 437; a terminal that shows none gets them as UTF-8 or plain ASCII.
enum class Charset { kCP437, kUTF8, kASCII };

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
  /// Writes bytes that are already in the stream's form, each line ending in
  /// CR CR LF as a put of CR LF gives it.
  void put_dos(std::string_view bytes);
  /// Converts what is put from now on; ASCII and the control bytes stay as they are.
  void set_charset(Charset charset) { charset_ = charset; }
  void putf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void flush();
  /// What has been written and not yet flushed (all of it when fd is -1).
  const std::string& text() const { return buf_; }

 private:
  void convert_from(size_t start);

  int fd_;
  Charset charset_ = Charset::kCP437;
  std::string buf_;
};

/// Sends `text` to the system log (/dev/log) as an error of `ident`, facility
/// user, as plain ASCII (other bytes as '?'). Best effort: it never blocks,
/// and where there is no log socket nothing happens.
void log_error(const char* ident, std::string_view text);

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
