// The line a TCP caller types at the prompt, read as a line-mode telnet
// server reads it: telnet commands are answered or dropped, never part of it.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace front {

/// Takes the caller's bytes a block at a time until the line ends.
class CallLine {
 public:
  /// The longest line taken: a call and its suffix are a few dozen bytes.
  static constexpr size_t kMaxLength = 128;

  enum class State {
    kReading,  ///< no line end yet
    kEnded,    ///< CR LF, LF, CR NUL, a bare CR, or the end of input after some text ended it
    kTooLong,  ///< more than kMaxLength bytes came without a line end
    kNothing,  ///< the input ended before anything was typed
  };

  /// Takes the next bytes; answers to the caller's telnet requests are
  /// appended to `replies`. Bytes after the line's end are not looked at.
  State feed(std::string_view bytes, std::string& replies);
  /// The caller will send nothing more.
  State end_of_input();

  State state() const { return state_; }
  /// The bytes typed, without telnet commands and the line end; IAC IAC is
  /// one byte 0xFF, and a NUL stays (it is no byte of a call).
  const std::string& text() const { return text_; }

 private:
  // Where the telnet reading stands: in the data, after an IAC, after an
  // option verb, inside a subnegotiation, after an IAC inside one.
  enum class Telnet { kData, kCommand, kOption, kSub, kSubCommand };

  void take(unsigned char byte, std::string& replies);
  void data(unsigned char byte);
  void command(unsigned char byte);
  void answer(unsigned char option, std::string& replies);

  State state_ = State::kReading;
  Telnet telnet_ = Telnet::kData;
  unsigned char verb_ = 0;
  std::string text_;
  // An option is refused once, so that a caller who asks again and again
  // gets no stream of answers to fill the socket.
  std::array<bool, 256> refused_will_ = {}, refused_do_ = {};
};

}  // namespace front
