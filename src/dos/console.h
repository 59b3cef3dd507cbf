// Standard output as the DOS console stream the host BBS passes on to the
// user: LF out as CR LF, in code page 437 or converted for the terminal,
// with 0xFF doubled on a telnet connection.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace dos {

/// What the console's bytes become on their way out: the program writes code
/// page 437; a terminal that shows none gets them as UTF-8 or plain ASCII.
enum class Charset { kCP437, kUTF8, kASCII };

/// Standard output as a DOS text stream: every LF byte goes out as CR LF.
/// A terminal that takes bytes slowly (a non-blocking one answers EAGAIN) is
/// waited for; one whose write fails otherwise (gone, hung up, full) has
/// lost the output: failed() says so, and what follows is dropped. With a
/// stall limit, a socket that takes no byte for that long has failed too.
class Console {
 public:
  /// The bytes held before they are written out (public for the tests).
  static constexpr size_t kFlushAt = 65536;

  /// Writes to `fd`; with -1 everything is kept in memory (for tests).
  explicit Console(int fd = 1);
  ~Console() { flush(); }
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;

  void put(std::string_view bytes);
  /// Writes bytes that are already in the stream's form, each line ending in
  /// CR CR LF as a put of CR LF gives it.
  void put_dos(std::string_view bytes);
  /// Room for up to n bytes at the stream's end, to be written in place in
  /// the stream's form (as put_dos takes them); end_write(used) then puts
  /// the first `used` of them. Nothing else may be put in between.
  char* begin_write(size_t n) {
    if (capacity_ - size_ < n) grow(n);
    return buf_.get() + size_;
  }
  void end_write(size_t used) {
    size_ += used;
    // Code page 437 is the stream's own form: nothing to convert.
    if (charset_ != Charset::kCP437 || size_ >= kFlushAt) convert_from(size_ - used);
  }
  /// Converts what is put from now on; ASCII and the control bytes stay as they are.
  void set_charset(Charset charset) { charset_ = charset; }
  /// The output is a telnet connection: each byte 0xFF (telnet's IAC) is
  /// written twice, as RFC 854 has a data byte 0xFF sent; text() keeps one.
  void set_telnet(bool telnet) { telnet_ = telnet; }
  /// On a socket, `seconds` in which the other end takes no byte of the
  /// output fail the write (ETIMEDOUT): a caller who stops reading is let
  /// go, one who takes bytes however slowly is waited for. 0: no limit.
  void set_stall_limit(int seconds) { stall_seconds_ = seconds; }
  void putf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void flush();
  /// The errno of the write that failed, 0 while every byte went out.
  int failed() const { return error_; }
  /// What has been written and not yet flushed (all of it when fd is -1).
  std::string_view text() const { return {buf_.get(), size_}; }

 private:
  void append(std::string_view bytes);
  void grow(size_t n);
  void convert_from(size_t start);
  void write_out(const char* p, size_t n);
  ssize_t write_some(const char* p, size_t n);
  int wait_for_room();

  int fd_;
  int error_ = 0;
  Charset charset_ = Charset::kCP437;
  bool telnet_ = false;
  int stall_seconds_ = 0;
  // The stream's bytes are the first size_ of capacity_, left uninitialised
  // beyond them, so that bytes are written in place without being cleared first.
  std::unique_ptr<char[]> buf_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace dos
