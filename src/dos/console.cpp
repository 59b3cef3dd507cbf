// The console stream: buffered, LF as CR LF, converted to the terminal's charset,
// 0xFF doubled for a telnet connection.

#include "dos/console.h"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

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
    for (size_t i = start; i < size_; ++i) buf_[i] = cp437::ascii_of(static_cast<unsigned char>(buf_[i]));
  } else if (charset_ == Charset::kUTF8) {
    std::string cp437(buf_.get() + start, size_ - start);
    size_ = start;
    for (char c : cp437) append(cp437::utf8_of(static_cast<unsigned char>(c)));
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
    ssize_t w = write_some(p, n);
    if (w > 0) {
      p += w;
      n -= size_t(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    // A terminal that is full (a non-blocking one, or a socket with a stall limit): wait until it takes more.
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      error_ = wait_for_room();
      if (error_ == 0) continue;
      return;
    }
    error_ = w == 0 ? EIO : errno;
    return;
  }
}

// With a stall limit the write to a socket never blocks, so that the wait
// for room can be bounded; anything that is no socket is written as always.
ssize_t Console::write_some(const char* p, size_t n) {
  if (stall_seconds_ > 0) {
    ssize_t w = ::send(fd_, p, n, MSG_DONTWAIT);
    if (w >= 0 || errno != ENOTSOCK) return w;
    stall_seconds_ = 0;
  }
  return ::write(fd_, p, n);
}

namespace {

long long now_ms() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000LL + now.tv_nsec / 1000000;
}

// The socket's bytes that the other end has not yet acknowledged; -1 when it cannot tell.
int unacknowledged(int fd) {
  int bytes = 0;
  return ioctl(fd, SIOCOUTQ, &bytes) == 0 ? bytes : -1;
}

}  // namespace

// Until the terminal takes more: 0, or the errno that ends the output. On a
// socket with a stall limit the limit runs from the last byte that the other
// end acknowledged (its kernel took it), looked at four times a second:
// poll's POLLOUT waits for a third of the buffer, which a slow reader may
// take longer than the limit to free.
int Console::wait_for_room() {
  if (stall_seconds_ == 0) {
    struct pollfd ready = {fd_, POLLOUT, 0};
    return poll(&ready, 1, -1) >= 0 || errno == EINTR ? 0 : errno;
  }
  long long deadline = now_ms() + stall_seconds_ * 1000LL;
  int waiting = unacknowledged(fd_);
  for (long long left; (left = deadline - now_ms()) > 0;) {
    struct pollfd ready = {fd_, POLLOUT, 0};
    int n = poll(&ready, 1, int(std::min(left, 250LL)));
    if (n > 0) return 0;
    if (n < 0 && errno != EINTR) return errno;
    if (int now_waiting = unacknowledged(fd_); now_waiting != waiting) {
      waiting = now_waiting;
      deadline = now_ms() + stall_seconds_ * 1000LL;
    }
  }
  return ETIMEDOUT;
}

}  // namespace dos
