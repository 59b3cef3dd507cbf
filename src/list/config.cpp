/*
 * Turns LIST.CFG into a Config in two steps driven by the kConfigKeys table: read_list_cfg
 * collects the upper-cased values, one slot of ConfigValues per key, and parse_config checks them
 * in table order and stores them. refusal words the error for the key that parse_config stopped
 * at.
 */
#include "list/config.h"

#include <cstdio>

#include "dos/file_io.h"
#include "files/text_rules.h"

namespace list {

namespace {

// The value `text` gives `key`: false when the key does not take it.
bool parse_value(const ConfigKey& key, std::string_view text, int& value) {
  switch (key.takes) {
    case Takes::kPath: return text.size() <= size_t(key.most);
    case Takes::kChoice:
      // Unused places in choices are empty and must not match; the index is the value, so UTF-8
      // gives 1 for CHARSET:.
      for (size_t i = 0; i < key.choices.size(); ++i)
        if (!key.choices[i].empty() && key.choices[i] == text) return value = int(i), true;
      return false;
    case Takes::kNumber: return files::parse_number(text, key.least, key.most, value);
  }
  return false;
}

}  // namespace

dos::Status read_list_cfg(ConfigValues& values) {
  dos::TextReader cfg;
  dos::Status s = cfg.open("LIST.CFG");
  if (!s.ok()) return s;
  std::string_view piece;
  bool in_comment = false;  // a comment goes on to its line's end, however long
  while ((s = cfg.read_line(piece)).ok()) {
    bool continued = in_comment;
    in_comment = (continued || piece.starts_with("#")) && !piece.ends_with("\n");
    if (continued || piece.starts_with("#")) continue;
    std::string line(files::c_text(piece));
    files::to_upper(line);
    size_t pos = 0;
    std::string_view word = files::next_word(line, pos);
    std::string_view value = files::next_word(line, pos);
    if (value.empty()) continue;  // a line needs a key and a value
    // Only the first characters, as many as the key's matched says, are compared, so SYSTEMD: also
    // sets SYSTEMDIR:, and a later line replaces an earlier one.
    for (size_t k = 0; k < kConfigKeys.size(); ++k)
      if (word.starts_with(kConfigKeys[k].name.substr(0, kConfigKeys[k].matched))) values[k] = value;
  }
  return s.kind == dos::Status::kEnded ? dos::Status{} : s;
}

const ConfigKey* parse_config(const ConfigValues& values, Config& config) {
  for (size_t k = 0; k < kConfigKeys.size(); ++k) {
    const ConfigKey& key = kConfigKeys[k];
    const std::string_view text = values[k].empty() ? key.fallback : values[k];
    int value = 0;
    // On a refusal the keys before this one are already stored, and the later ones are left alone.
    if (!parse_value(key, text, value)) return &key;
    key.store(config, text, value);
  }
  return nullptr;
}

std::string refusal(const ConfigKey& key, const listing::ErrorTexts& errors) {
  const std::string name(key.name);
  char text[512];
  switch (key.takes) {
    case Takes::kPath: snprintf(text, sizeof text, errors.too_long, name.c_str(), key.most); return text;
    case Takes::kChoice: {
      std::string values;
      size_t n = 0;
      while (n < key.choices.size() && !key.choices[n].empty()) ++n;
      // Of three choices the second follows the comma text and the last the or text; n counts
      // filled places only, so the last one is found.
      for (size_t i = 0; i < n; ++i)
        values.append(i == 0 ? "" : i + 1 == n ? errors.or_ : errors.comma).append(key.choices[i]);
      snprintf(text, sizeof text, errors.not_a_choice, name.c_str(), values.c_str());
      return text;
    }
    case Takes::kNumber:
      snprintf(text, sizeof text, errors.not_in_range, name.c_str(), key.least, key.most);
      return text;
  }
  return name;
}

}  // namespace list
