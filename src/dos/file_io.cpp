// Binary files read by position and text files read as DOS's "rt" stream.

#include "dos/file_io.h"

#include <cerrno>
#include <cstring>

#include "dos/host.h"
#include "dos/host_calls.h"
#include "dos/paths.h"

namespace dos {

// Both readers get their descriptor from open_regular, so they hold one only for a regular file,
// and each open first closes what was open before. Binary reads carry their own offset and move no
// file position. The text reader keeps a window, pos_ to len_, over buf_, which next_line and
// read_line_across both use up. After a read_at of -1, read_failed has to be called before
// anything else changes errno.
Status BinaryFile::open(std::string_view dos_path, bool update) {
  close();
  if (Status s = host_path(dos_path, host_); !s.ok()) return s;
  struct stat st;
  if (Status s = open_regular(host_, fd_, st); !s.ok()) return s;
  if (update && no_write_bit(st)) {
    // close() leaves host_ alone, so the refusal can still name the file.
    close();
    return read_only("open", host_);
  }
  length_ = int64_t(st.st_size);
  return {};
}

Status BinaryFile::open_host(const std::string& host) {
  close();
  host_ = host;
  struct stat st;
  if (Status s = open_regular(host_, fd_, st); !s.ok()) return s;
  length_ = int64_t(st.st_size);
  return {};
}

void BinaryFile::close() {
  if (fd_ >= 0) dos::host().close(fd_);
  fd_ = -1;
  length_ = -1;
}

Status BinaryFile::length_now(int64_t& length) const {
  struct stat st;
  if (fd_ < 0) return {Status::kFailed, EBADF, "fstat", host_};
  if (dos::host().stat_open(fd_, st) != 0) return {Status::kFailed, errno, "fstat", host_};
  length = int64_t(st.st_size);
  return {};
}

int64_t BinaryFile::read_at(int64_t offset, void* buf, size_t n) const {
  if (fd_ < 0 || offset < 0) {
    errno = EBADF;
    return -1;
  }
  size_t done = 0;
  while (done < n) {
    ssize_t r = dos::host().read_at(fd_, offset + int64_t(done), static_cast<char*>(buf) + done, n - done);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return -1;
    if (r == 0) break;
    done += size_t(r);
  }
  return int64_t(done);
}

Status BinaryFile::read_failed() const { return {Status::kReadFailed, errno, "read", host_}; }

Status TextReader::open(std::string_view dos_path) {
  close();
  Status s = host_path(dos_path, id_.host);
  if (s.ok()) s = open_regular(id_.host, fd_, id_.st);
  // Kept for a failed open too: a kAbsent here is what lets a later replace create the file.
  id_.kind = s.kind;
  id_.error = s.error;
  return s;
}

void TextReader::close() {
  if (fd_ >= 0) dos::host().close(fd_);
  fd_ = -1;
  ended_ = false;
  kept_ = nullptr;
  pos_ = len_ = 0;
  stopped_ = {};
}

void TextReader::keep_bytes(std::string& into) {
  kept_ = &into;
  // Room for the file as its size says, up to 16 MiB: a size read from a file is only a hint, and a larger file grows
  // as it is read.
  into.reserve(size_t(std::min<off_t>(id_.st.st_size, off_t(1) << 24)));
}

// The next block of the file into buf_: false at its end (ended_) or when
// the read failed (stopped_ says why).
bool TextReader::read_block() {
  ssize_t r;
  do r = dos::host().read_next(fd_, buf_, kBuffer);
  while (r < 0 && errno == EINTR);
  if (r < 0) {
    stopped_ = {Status::kReadFailed, errno, "read", id_.host};
    return false;
  }
  pos_ = 0;
  len_ = size_t(r);
  if (kept_ != nullptr) kept_->append(reinterpret_cast<const char*>(buf_), len_);
  ended_ = r == 0;
  return !ended_;
}

// A line that the buffer does not hold whole, or whose end is not a plain LF
// or CR LF: it is gathered in line_, reading on as needed.
bool TextReader::read_line_across(std::string_view& line) {
  size_t n = 0;
  while (fd_ >= 0 && !ended_ && n < kLine) {
    if (pos_ == len_ && !read_block()) {
      if (!ended_) return false;  // the read failed: stopped_ says why
      break;
    }
    // The bytes up to the next LF, CR or Ctrl-Z go in at once.
    size_t end = std::min(len_, pos_ + (kLine - n));
    size_t i = line_stop(pos_, end);
    std::memcpy(line_ + n, buf_ + pos_, i - pos_);
    n += i - pos_;
    pos_ = i;
    if (i == end) continue;
    unsigned char c = buf_[pos_++];
    if (c == 0x1A) {
      // The bytes after it are no data, but a kept copy holds them too.
      while (kept_ != nullptr && read_block()) {
      }
      const bool kept = ended_ || kept_ == nullptr;
      ended_ = true;
      if (!kept) return false;  // the read failed: stopped_ says why
      break;
    }
    if (c == '\n') {
      line_[n++] = '\n';
      break;
    }
  }
  line = std::string_view(line_, n);
  if (n == 0) stopped_ = {Status::kEnded, 0};
  return n != 0;
}

}  // namespace dos
