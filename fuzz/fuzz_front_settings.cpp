// The TCP front's settings reader: any settings file and any environment
// value give a time limit from 1 second to a day, the default with a reason
// when a value was refused, and a value read from one line alone.
#include "fuzz_support.h"
#include "front/settings.h"

namespace {

void check(const TimeLimit& limit) {
  PROPERTY(limit.seconds >= 1 && limit.seconds <= TimeLimit::kLongest);
  if (!limit.refused.empty()) PROPERTY(limit.seconds == TimeLimit::kDefault);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_scratch_dir();
  std::string text = as_text(data, size);

  std::string value;
  if (setting_value(text, "TCP_TIMEOUT", value)) {
    PROPERTY(value.find('\n') == std::string::npos);
    PROPERTY(text.find("TCP_TIMEOUT=") != std::string::npos);
  } else {
    PROPERTY(value.empty());
  }

  write_file("quendel-list", data, size);
  TimeLimit from_file = time_limit(nullptr, "quendel-list");
  check(from_file);
  TimeLimit empty_environment = time_limit("", "quendel-list");
  PROPERTY(empty_environment.seconds == from_file.seconds && empty_environment.refused == from_file.refused);
  int seconds = 0;
  if (!value.empty() && parse_seconds(value, seconds))
    PROPERTY(from_file.seconds == seconds && from_file.refused.empty());

  // The same bytes as LIST_TCP_TIMEOUT's value, up to a NUL as the environment holds it.
  std::string environment = text.substr(0, text.find('\0'));
  TimeLimit from_environment = time_limit(environment.c_str(), "quendel-list");
  check(from_environment);
  if (!environment.empty()) {
    bool taken = parse_seconds(environment, seconds);
    PROPERTY(taken == from_environment.refused.empty());
    if (taken) PROPERTY(from_environment.seconds == seconds);
  }
  return 0;
}
