#include "run/config.h"

#include "dos/files.h"
#include "files/text_rules.h"

bool parse_max_days(const std::string& text, int& days) {
  days = 7;
  if (text.empty()) return true;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > 366) return false;  // before it could grow past int
  }
  if (value < 1) return false;
  days = value;
  return true;
}

dos::Status read_list_cfg(Config& config) {
  dos::TextReader cfg;
  dos::Status s = cfg.open("LIST.CFG");
  if (!s.ok()) return s;
  std::string_view piece;
  bool in_comment = false;  // a comment goes on to its line's end, however long
  while ((s = cfg.read_line(piece)).ok()) {
    bool continued = in_comment;
    in_comment = (continued || piece.starts_with("#")) && !piece.ends_with("\n");
    if (continued || piece.starts_with("#")) continue;
    std::string line(c_text(piece));
    to_upper(line);
    size_t pos = 0;
    std::string_view key = next_word(line, pos);
    std::string_view value = next_word(line, pos);
    if (value.empty()) continue;  // a line needs a key and a value
    if (key.starts_with("LISTDIR:")) config.list_dir = value;
    // The system directory's key is known by its first seven characters
    // alone, as the BBS's own programs have always read it.
    if (key.starts_with("SYSTEMD")) config.system_dir = value;
    if (key.starts_with("CHARSET:")) config.charset = value;
    if (key.starts_with("SINCE:")) config.since = value;
    if (key.starts_with("MAXDAYS:")) config.max_days = value;
  }
  return s.kind == dos::Status::kEnded ? dos::Status{} : s;
}
