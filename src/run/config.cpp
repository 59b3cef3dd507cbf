#include "run/config.h"

#include <cstdarg>
#include <new>

#include "files/text_rules.h"
#include "files/user_list.h"
#include "files/user_record.h"

namespace {

// The sysop sees the errors the users see, with whose run it was.
void log_for_sysop(const RunState& rs, const char* text) {
  try {
    std::string line = "call ";
    line += rs.CALL.empty() ? "-" : rs.CALL.substr(0, 64);
    line += ": ";
    line += text;
    dos::log_error("list", line);
  } catch (const std::bad_alloc&) {
    // Best effort: the user has the message already.
  }
}

}  // namespace

void print_error(RunState& rs, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  rs.console.putf("\r\n \xFE" "Error: %s\r\n", text);
  log_for_sysop(rs, text);
}

void print_write_error(RunState& rs, const std::string& path) {
  rs.console.putf("\r\n \xFE" "Error: Could'n create file '%s'.\r\n\a", path.c_str());
  log_for_sysop(rs, ("Could'n create file '" + path + "'.").c_str());
}

bool take_CALL(RunState& rs, std::string_view first) {
  rs.CALL = first.substr(0, first.rfind('-'));
  to_upper(rs.CALL);
  if (rs.CALL.empty() || rs.CALL.size() > 9) return false;
  for (char c : rs.CALL)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

dos::Status read_LIST_CFG(RunState& rs) {
  dos::TextReader cfg;
  dos::Status s = cfg.open("LIST.CFG");
  if (!s.ok()) return s;
  std::string_view string;
  while ((s = cfg.read_line(string)).ok()) {
    std::string line(c_text(string));
    to_upper(line);
    if (!line.empty() && line[0] == '#') continue;
    size_t pos = 0;
    std::string_view temp1 = next_word(line, pos);
    std::string_view temp2 = next_word(line, pos);
    if (temp2.empty()) continue;  // a line needs a key and a value
    if (temp1.starts_with("LISTDIR:")) rs.dirLIST = temp2;
    if (temp1.starts_with("SYSTEMD")) rs.dirSYSTEM = temp2;
    if (temp1.starts_with("CHARSET:")) rs.CHARSET = temp2;
  }
  return s.kind == dos::Status::kAbsent ? dos::Status{} : s;
}

namespace {

// The list directory exists afterwards, or the step failed: a lookup that
// failed never leads to a directory of the name as written.
bool list_dir_ready(const std::string& dirLIST) {
  dos::Status s = dos::exists(dirLIST);
  if (s.kind == dos::Status::kAbsent) s = dos::make_dir(dirLIST);
  return s.ok();
}

}  // namespace

bool readCONFIG(RunState& rs) {
  dos::Status s = read_LIST_CFG(rs);
  if (s.kind == dos::Status::kReadFailed) {
    print_error(rs, "Couldn't read file 'LIST.CFG'.");
    return false;
  }
  if (!s.ok()) {
    print_error(rs, "File 'LIST.CFG' not found.");
    return false;
  }
  if (rs.CHARSET == "UTF-8") {
    rs.console.set_charset(dos::Charset::kUTF8);
  } else if (rs.CHARSET == "ASCII") {
    rs.console.set_charset(dos::Charset::kASCII);
  } else if (!rs.CHARSET.empty() && rs.CHARSET != "CP437") {
    print_error(rs, "CHARSET: in 'LIST.CFG' must be CP437, UTF-8 or ASCII.");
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

  if (!list_dir_ready(rs.dirLIST)) {
    print_error(rs, "Couldn't create Dir '%s'.", rs.dirLIST.c_str());
    return false;
  }
  if (!count_records(rs.fileMESS, rs.count_REC).ok()) {
    print_error(rs, "File '%s' not found.", rs.fileMESS.c_str());
    return false;
  }

  std::string temp1 = user_list_path(rs.dirLIST, rs.CALL);
  UserList list;
  s = load_user_list(temp1, list);
  // A user list file that is there but cannot be read must not be taken for none.
  if (!s.ok() && s.kind != dos::Status::kAbsent && s.kind != dos::Status::kNotRegular) {
    print_error(rs, "Couldn't read file '%s'.", temp1.c_str());
    return false;
  }
  rs.upd_REC = list.upd_REC;
  rs.SELECTED = std::move(list.SELECTED);
  rs.tot_SELEC = int32_t(rs.SELECTED.size());
  rs.mode_7PLUS = list.mode_7PLUS;
  rs.user_file = std::move(list.file);

  s = read_user_name(rs.fileINF, rs.record_inf, rs.NAME);
  if (s.kind == dos::Status::kReadFailed) {
    print_error(rs, "Couldn't read file '%s'.", rs.fileINF.c_str());
    return false;
  }
  if (!s.ok()) {
    print_error(rs, "File '%s' not found.", rs.fileINF.c_str());
    return false;
  }

  if (!rs.IN.open(rs.fileMESS).ok()) {
    print_error(rs, "File '%s' not found.", rs.fileMESS.c_str());
    return false;
  }
  s = rs.IN.read_header(rs.rec);
  if (s.kind == dos::Status::kReadFailed) {
    print_error(rs, "Couldn't read file '%s'.", rs.fileMESS.c_str());
    return false;
  }
  if (s.ok()) rs.last_REC = rs.rec.m_number;
  return true;
}
