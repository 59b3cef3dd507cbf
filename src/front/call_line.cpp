#include "front/call_line.h"

namespace front {

namespace {

// The telnet commands that matter here (RFC 854).
constexpr unsigned char kIAC = 255, kDONT = 254, kDO = 253, kWONT = 252, kWILL = 251, kSB = 250, kSE = 240;

}  // namespace

CallLine::State CallLine::feed(std::string_view bytes, std::string& replies) {
  for (size_t i = 0; i < bytes.size() && state_ == State::kReading; ++i)
    take(static_cast<unsigned char>(bytes[i]), replies);
  return state_;
}

CallLine::State CallLine::end_of_input() {
  // A call without a line end is still the call; a half-read command is dropped.
  if (state_ == State::kReading) state_ = text_.empty() ? State::kNothing : State::kEnded;
  return state_;
}

void CallLine::take(unsigned char byte, std::string& replies) {
  switch (telnet_) {
    case Telnet::kData:
      if (byte == kIAC) {
        telnet_ = Telnet::kCommand;
      } else if (byte == '\r' || byte == '\n') {
        // The line ends at once: what follows a CR (LF, NUL or nothing) is not waited for.
        state_ = State::kEnded;
      } else {
        data(byte);
      }
      return;
    case Telnet::kCommand:
      if (byte == kIAC) {
        telnet_ = Telnet::kData;
        data(kIAC);  // IAC IAC is the byte 0xFF itself
        return;
      }
      command(byte);
      return;
    case Telnet::kOption:
      answer(byte, replies);
      telnet_ = Telnet::kData;
      return;
    case Telnet::kSub:
      // A subnegotiation's contents are dropped; IAC IAC in them is data of theirs.
      if (byte == kIAC) telnet_ = Telnet::kSubCommand;
      return;
    case Telnet::kSubCommand:
      if (byte == kIAC) {
        telnet_ = Telnet::kSub;
      } else if (byte == kSE) {
        telnet_ = Telnet::kData;
      } else {
        command(byte);  // a subnegotiation that a new command cuts short
      }
      return;
  }
}

// A byte of the line, within its bound.
void CallLine::data(unsigned char byte) {
  if (text_.size() == kMaxLength) state_ = State::kTooLong;
  else text_ += char(byte);
}

// The byte after an IAC, outside a subnegotiation.
void CallLine::command(unsigned char byte) {
  if (byte == kWILL || byte == kWONT || byte == kDO || byte == kDONT) {
    verb_ = byte;
    telnet_ = Telnet::kOption;
  } else if (byte == kSB) {
    telnet_ = Telnet::kSub;
  } else {
    telnet_ = Telnet::kData;  // NOP, GA, AYT, EC, EL and the like: a line-mode server ignores them
  }
}

// A plain line-mode server offers no option: it refuses every WILL with DONT
// and every DO with WONT, and WONT and DONT ask for what already holds.
void CallLine::answer(unsigned char option, std::string& replies) {
  bool& refused = verb_ == kWILL ? refused_will_[option] : refused_do_[option];
  if ((verb_ != kWILL && verb_ != kDO) || refused) return;
  refused = true;
  replies += char(kIAC);
  replies += char(verb_ == kWILL ? kDONT : kWONT);
  replies += char(option);
}

}  // namespace front
