// The TCP front's settings reader: any settings file and any environment
// value give each time limit from 1 second to a day, the default with a reason
// when a value was refused, a value read from one line alone, and a trust
// setting that is never both taken and refused.
#include "front/settings.h"
#include "fuzz_support.h"

namespace {

void check(const front::TimeLimit& limit, const front::SecondsSetting& setting) {
  PROPERTY(limit.seconds >= 1 && limit.seconds <= front::TimeLimit::kLongest);
  if (!limit.refused.empty()) PROPERTY(limit.seconds == setting.fallback);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_scratch_dir();
  write_file("quendel-list", data, size);
  std::string refused;
  std::string text = front::settings_text("quendel-list", refused);
  PROPERTY(refused.empty() && text == as_text(data, size));

  for (const front::SecondsSetting& setting : {front::kTypingTime, front::kStallTime}) {
    std::string value;
    if (front::setting_value(text, setting.name, value)) {
      PROPERTY(value.find('\n') == std::string::npos);
      PROPERTY(text.find(std::string(setting.name) + "=") != std::string::npos);
    } else {
      PROPERTY(value.empty());
    }

    front::TimeLimit from_file = front::time_limit(setting, nullptr, text, "quendel-list");
    check(from_file, setting);
    front::TimeLimit empty_environment = front::time_limit(setting, "", text, "quendel-list");
    PROPERTY(empty_environment.seconds == from_file.seconds && empty_environment.refused == from_file.refused);
    int seconds = 0;
    if (!value.empty() && front::parse_seconds(value, seconds))
      PROPERTY(from_file.seconds == seconds && from_file.refused.empty());

    // The same bytes as the variable's value, up to a NUL as the environment holds it.
    std::string environment = text.substr(0, text.find('\0'));
    front::TimeLimit from_environment = front::time_limit(setting, environment.c_str(), text, "quendel-list");
    check(from_environment, setting);
    if (!environment.empty()) {
      bool taken = front::parse_seconds(environment, seconds);
      PROPERTY(taken == from_environment.refused.empty());
      if (taken) PROPERTY(from_environment.seconds == seconds);
    }
  }

  std::string trust_refused;
  bool trusted = front::trusted_callers(text, "quendel-list", trust_refused);
  PROPERTY(!(trusted && !trust_refused.empty()));
  return 0;
}
