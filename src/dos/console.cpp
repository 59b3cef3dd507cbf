// The console stream: buffered, LF as CR LF, converted to the terminal's charset,
// 0xFF doubled for a telnet connection.

#include "dos/console.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdarg>
#include <cstdio>

#include "dos/cp437.h"

namespace dos {

// A listing of a thousand rows fits before its first flush.
Console::Console(int fd) : fd_(fd), buf_(new char[kFlushAt + 4096]), capacity_(kFlushAt + 4096) {}

void Console::grow(size_t n) {
  capacity_ = std::max(2 * capacity_, size_ + n);
  std::unique_ptr<char[]> larger(new char[capacity_]);
  std::memcpy(larger.get(), buf_.get(), size_);
  buf_ = std::move(larger);
}

void Console::append(std::string_view bytes) {
  std::memcpy(begin_write(bytes.size()), bytes.data(), bytes.size());
  size_ += bytes.size();
}

void Console::put(std::string_view bytes) {
  size_t start = size_;
  while (!bytes.empty()) {
    size_t lf = bytes.find('\n');
    if (lf == std::string_view::npos) {
      append(bytes);
      break;
    }
    append(bytes.substr(0, lf));
    append("\r\n");
    bytes.remove_prefix(lf + 1);
  }
  convert_from(start);
}

void Console::put_dos(std::string_view bytes) {
  size_t start = size_;
  append(bytes);
  convert_from(start);
}

// The charset's form of the bytes from `start` on.
void Console::convert_from(size_t start) {
  if (charset_ == Charset::kASCII) {
    for (size_t i = start; i < size_; ++i) buf_[i] = cp437_ascii(static_cast<unsigned char>(buf_[i]));
  } else if (charset_ == Charset::kUTF8) {
    std::string cp437(buf_.get() + start, size_ - start);
    size_ = start;
    for (char c : cp437) append(cp437_utf8(static_cast<unsigned char>(c)));
  }
  if (fd_ >= 0 && size_ >= kFlushAt) flush();
}

void Console::putf(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) return;
  if (size_t(n) < sizeof small) {
    put(std::string_view(small, size_t(n)));
    return;
  }
  std::string big(size_t(n) + 1, '\0');
  va_start(args, format);
  vsnprintf(big.data(), big.size(), format, args);
  va_end(args);
  big.resize(size_t(n));
  put(big);
}

void Console::flush() {
  if (fd_ < 0) return;
  const char* bytes = buf_.get();
  const char* iac = telnet_ ? static_cast<const char*>(std::memchr(bytes, 0xFF, size_)) : nullptr;
  if (iac == nullptr) {
    write_out(bytes, size_);
  } else {
    // Doubled only here, after the charset's conversion, so that the row
    // writer pays nothing; in pieces, so that a flush allocates nothing.
    write_out(bytes, size_t(iac - bytes));
    char piece[8192];
    size_t used = 0;
    for (const char* p = iac; p < bytes + size_; ++p) {
      if (used + 2 > sizeof piece) {
        write_out(piece, used);
        used = 0;
      }
      piece[used++] = *p;
      if (*p == '\xFF') piece[used++] = '\xFF';
    }
    write_out(piece, used);
  }
  size_ = 0;
}

// Every byte, however slowly the terminal takes them, unless a write failed.
void Console::write_out(const char* p, size_t n) {
  if (error_ != 0) return;
  while (n > 0) {
    ssize_t w = ::write(fd_, p, n);
    if (w > 0) {
      p += w;
      n -= size_t(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    // A non-blocking terminal that is full: wait until it takes more.
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      struct pollfd ready = {fd_, POLLOUT, 0};
      if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    error_ = w == 0 ? EIO : errno;
    return;
  }
}

}  // namespace dos
