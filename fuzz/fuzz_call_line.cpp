// The TCP front's line reader: any bytes from a caller, in any blocks, give
// the same line, a line of at most the cap without a line end in it, and
// answers that are whole refusals, each option refused at most once.
#include "front/call_line.h"
#include "fuzz_support.h"

namespace {

struct Reading {
  front::CallLine::State state;
  std::string text, replies;
};

// The caller's bytes fed in blocks of the sizes that `sizes` gives in turn
// (0 feeds them all at once), then the end of input.
Reading read_line(std::string_view bytes, std::string_view sizes) {
  front::CallLine line;
  Reading r;
  size_t next = 0;
  while (!bytes.empty()) {
    size_t block =
        sizes.empty() ? bytes.size() : size_t(static_cast<unsigned char>(sizes[next++ % sizes.size()])) % 16 + 1;
    block = std::min(block, bytes.size());
    front::CallLine::State before = line.state();
    front::CallLine::State state = line.feed(bytes.substr(0, block), r.replies);
    PROPERTY(state == line.state());
    PROPERTY(before == front::CallLine::State::kReading || state == before);  // an ended line stays as it ended
    bytes.remove_prefix(block);
  }
  r.state = line.end_of_input();
  PROPERTY(r.state != front::CallLine::State::kReading);
  PROPERTY(line.end_of_input() == r.state);
  r.text = line.text();
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte says how many of the next ones give the block sizes; the rest is the caller's.
  std::string input = as_text(data, size);
  size_t count = input.empty() ? 0 : std::min(size_t(static_cast<unsigned char>(input[0]) % 8), input.size() - 1);
  std::string_view sizes = std::string_view(input).substr(input.empty() ? 0 : 1, count);
  std::string_view bytes = std::string_view(input).substr(input.empty() ? 0 : 1 + count);

  Reading whole = read_line(bytes, "");
  Reading blocks = read_line(bytes, sizes);
  PROPERTY(whole.state == blocks.state && whole.text == blocks.text && whole.replies == blocks.replies);

  PROPERTY(whole.text.size() <= front::CallLine::kMaxLength);
  PROPERTY(whole.text.find_first_of("\r\n") == std::string::npos);
  if (whole.state == front::CallLine::State::kNothing) PROPERTY(whole.text.empty());
  if (whole.state == front::CallLine::State::kTooLong) PROPERTY(whole.text.size() == front::CallLine::kMaxLength);
  // Every answer is IAC DONT or IAC WONT and an option, and none comes twice.
  PROPERTY(whole.replies.size() % 3 == 0);
  for (size_t i = 0; i < whole.replies.size(); i += 3) {
    PROPERTY(whole.replies[i] == '\xFF');
    PROPERTY(whole.replies[i + 1] == '\xFE' || whole.replies[i + 1] == '\xFC');
    for (size_t j = 0; j < i; j += 3) PROPERTY(whole.replies.compare(j, 3, whole.replies, i, 3) != 0);
  }
  return 0;
}
