// LIST.CFG: where the files are, what the terminals show, which messages are new.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "dos/console.h"
#include "dos/status.h"
#include "listing/texts.h"

namespace list {

/// What LIST.CFG says, parsed; paths are upper-cased, as the file is read.
struct Config {
  std::string list_dir;    ///< LISTDIR: the list directory, which holds the user list files
  std::string system_dir;  ///< SYSTEMDIR: the host BBS's system directory
  dos::Charset charset{};  ///< CHARSET: what the users' terminals show
  bool since_last_run{};   ///< SINCE: LASTRUN: list what is new since the user's last run
  int max_days{};          ///< MAXDAYS: the days a LASTRUN listing looks back, today included
  size_t language{};       ///< HEADINGS: the language of the texts the user reads, an index into kTexts

  /// The DOS path of the host BBS's user file.
  std::string inf_path() const { return system_dir + "\\INF.SYS"; }
  /// The DOS path of the host BBS's message directory.
  std::string dirmes_path() const { return system_dir + "\\DIRMES.SYS"; }
};

/// What a key's value is.
enum class Takes {
  kPath,    ///< a path of at most `most` characters
  kChoice,  ///< one of `choices`
  kNumber,  ///< a decimal number from `least` to `most`, in ASCII digits (no sign)
};

/// One key of LIST.CFG: how a line names it, the values it takes, its value
/// without a line, and where the parsed value goes.
struct ConfigKey {
  std::string_view name;  ///< as the docs write it, colon included
  size_t matched;         ///< the first characters of a line's first word that must equal the name's
  Takes takes;
  std::array<std::string_view, 3> choices;  ///< kChoice: the values, in the order `store` takes their index
  int least, most;                          ///< kNumber: the range; kPath: `most` characters at most
  std::string_view fallback;                ///< the value when no line gives one
  /// Sets the field: a path's text, a choice's index or a number's value.
  void (*store)(Config& config, std::string_view text, int value);
};

/// HEADINGS:'s values: those of the languages of kTexts, in its order.
constexpr decltype(ConfigKey::choices) language_values() {
  static_assert(listing::kLanguageCount <= std::tuple_size_v<decltype(ConfigKey::choices)>,
                "HEADINGS: takes as many values as ConfigKey::choices holds");
  decltype(ConfigKey::choices) values{};
  for (size_t i = 0; i < listing::kLanguageCount; ++i) values[i] = listing::kTexts[i].value;
  return values;
}

/// The keys, in the order they are checked: CHARSET: first and HEADINGS:
/// next, so that the errors of the others come in the terminal's charset and
/// in the chosen language.
// clang-format off
inline constexpr std::array kConfigKeys = {
    ConfigKey{"CHARSET:", 8, Takes::kChoice, {"CP437", "UTF-8", "ASCII"}, 0, 0, "CP437",
              [](Config& c, std::string_view, int i) {
                c.charset = std::array{dos::Charset::kCP437, dos::Charset::kUTF8, dos::Charset::kASCII}[size_t(i)];
              }},
    ConfigKey{"HEADINGS:", 9, Takes::kChoice, language_values(), 0, 0, listing::kTexts[0].value,
              [](Config& c, std::string_view, int i) { c.language = size_t(i); }},
    // The paths built from the values of LISTDIR: and SYSTEMDIR: must fit the host BBS's 80-byte names.
    ConfigKey{"LISTDIR:", 8, Takes::kPath, {}, 0, 79, "",
              [](Config& c, std::string_view text, int) { c.list_dir = text; }},
    // The system directory's key is known by its first seven characters
    // alone, as the BBS's own programs have always read it.
    ConfigKey{"SYSTEMDIR:", 7, Takes::kPath, {}, 0, 68, "",
              [](Config& c, std::string_view text, int) { c.system_dir = text; }},
    ConfigKey{"SINCE:", 6, Takes::kChoice, {"TODAY", "LASTRUN"}, 0, 0, "TODAY",
              [](Config& c, std::string_view, int i) { c.since_last_run = i == 1; }},
    ConfigKey{"MAXDAYS:", 8, Takes::kNumber, {}, 1, 366, "7",
              [](Config& c, std::string_view, int days) { c.max_days = days; }},
};
// clang-format on

/// The last value LIST.CFG gives each key, in kConfigKeys' order; empty where none.
using ConfigValues = std::array<std::string, kConfigKeys.size()>;

/// Reads LIST.CFG from the current directory into `values`.
dos::Status read_list_cfg(ConfigValues& values);

/// Parses `values` into `config` key by key, a key without a value taking its
/// fallback; answers the first key whose value it does not take, or nullptr.
const ConfigKey* parse_config(const ConfigValues& values, Config& config);

/// The error for a value that `key` does not take, in the words of
/// `errors`, such as "MAXDAYS: in 'LIST.CFG' must be a number from 1 to 366."
std::string refusal(const ConfigKey& key, const listing::ErrorTexts& errors);

}  // namespace list
