#include "run/config.h"

#include <cstdarg>

#include "files/text_rules.h"
#include "files/user_list.h"
#include "files/user_record.h"

void print_error(RunState& rs, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  rs.console.putf("\r\n \xFE" "Error: %s\r\n", text);
}

bool take_CALL(RunState& rs, std::string_view first) {
  rs.CALL = first.substr(0, first.rfind('-'));
  to_upper(rs.CALL);
  if (rs.CALL.empty() || rs.CALL.size() > 9) return false;
  for (char c : rs.CALL)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

bool read_LIST_CFG(RunState& rs) {
  dos::TextReader cfg;
  if (!cfg.open("LIST.CFG")) return false;
  std::string string;
  while (cfg.read_line(string)) {
    std::string line(c_text(string));
    to_upper(line);
    if (!line.empty() && line[0] == '#') continue;
    size_t pos = 0;
    std::string_view temp1 = next_word(line, pos);
    std::string_view temp2 = next_word(line, pos);
    if (temp2.empty()) continue;  // a line needs a key and a value
    if (temp1.starts_with("LISTDIR:")) rs.dirLIST = temp2;
    if (temp1.starts_with("SYSTEMD")) rs.dirSYSTEM = temp2;
  }
  return true;
}

bool readCONFIG(RunState& rs) {
  if (!read_LIST_CFG(rs)) {
    print_error(rs, "File 'LIST.CFG' not found.");
    return false;
  }
  // The paths built from these values must fit the host BBS's 80-byte names.
  if (rs.dirLIST.size() > 79) {
    print_error(rs, "LISTDIR: in 'LIST.CFG' is longer than 79 characters.");
    return false;
  }
  if (rs.dirSYSTEM.size() > 68) {
    print_error(rs, "SYSTEMDIR: in 'LIST.CFG' is longer than 68 characters.");
    return false;
  }
  rs.fileINF = rs.dirSYSTEM + "\\INF.SYS";
  rs.fileMESS = rs.dirSYSTEM + "\\DIRMES.SYS";

  if (!dos::exists(rs.dirLIST) && !dos::make_dir(rs.dirLIST)) {
    print_error(rs, "Couldn't create Dir '%s'.", rs.dirLIST.c_str());
    return false;
  }
  if (!count_records(rs.fileMESS, rs.count_REC)) {
    print_error(rs, "File '%s' not found.", rs.fileMESS.c_str());
    return false;
  }
  load_user_list(rs);
  if (!read_user_name(rs)) {
    print_error(rs, "File '%s' not found.", rs.fileINF.c_str());
    return false;
  }
  if (!rs.IN.open(rs.fileMESS)) {
    print_error(rs, "File '%s' not found.", rs.fileMESS.c_str());
    return false;
  }
  if (rs.IN.read_header(rs.rec)) rs.last_REC = rs.rec.m_number;
  return true;
}
