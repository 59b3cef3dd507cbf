#include "run/startup.h"

#include "dos/paths.h"
#include "files/user_list.h"
#include "files/user_record.h"
#include "listing/listing.h"
#include "run/report.h"

bool load_config(RunState& rs) {
  ConfigValues values;
  dos::Status s = read_list_cfg(values);
  if (s.kind == dos::Status::kReadFailed) {
    print_file_error(rs, "Couldn't read file '%s'.", "LIST.CFG", s);
    return false;
  }
  if (!s.ok()) {
    print_file_error(rs, "File '%s' not found.", "LIST.CFG", s);
    return false;
  }
  const ConfigKey* refused = parse_config(values, rs.config);
  rs.console.set_charset(rs.config.charset);  // CHARSET: comes first: a refusal of another key comes in it
  if (refused != nullptr) {
    print_error(rs, "%s", refusal(*refused).c_str());
    return false;
  }
  return true;
}

bool check_call(RunState& rs) {
  if (!rs.call.empty()) return true;
  const std::string& text = kNoCallAnswer;
  // What the user typed is no call: the log quotes it, and never in the call's place.
  const std::string& given = rs.rejected_call;
  std::string logged = text;
  logged.append(" Rejected: \"").append(shown(given.substr(0, 64))).append(given.size() > 64 ? "...\" (" : "\" (");
  logged.append(std::to_string(given.size())).append(" bytes).");
  print_error_logging(rs, text, logged);
  return false;
}

bool ready_list_dir(RunState& rs) {
  // A lookup that failed never leads to a directory of the name as written.
  dos::Status s = dos::exists(rs.config.list_dir);
  if (s.kind == dos::Status::kAbsent) s = dos::make_dir(rs.config.list_dir);
  if (s.ok()) return true;
  print_file_error(rs, "Couldn't create Dir '%s'.", rs.config.list_dir, s);
  return false;
}

bool open_message_dir(RunState& rs) {
  if (dos::Status s = rs.messages.open(rs.config.dirmes_path()); !s.ok()) {
    print_file_error(rs, "File '%s' not found.", rs.config.dirmes_path(), s);
    return false;
  }
  rs.record_count = rs.messages.record_count();
  return true;
}

bool load_user_files(RunState& rs) {
  const std::string path = user_list_path(rs.config.list_dir, rs.call);
  UserListFile user_list;
  dos::Status s = load_user_list(path, user_list);
  // A user list file that is there but cannot be read must not be taken for none.
  if (!s.ok() && s.kind != dos::Status::kAbsent && s.kind != dos::Status::kNotRegular) {
    print_file_error(rs, "Couldn't read file '%s'.", path, s);
    return false;
  }
  rs.user_list_number = user_list.number;
  rs.user_list_rewritable = user_list.has_number_line;
  rs.groups = std::move(user_list.groups);
  rs.user_list_file = std::move(user_list.file);

  const std::string inf = rs.config.inf_path();
  s = read_user_name(inf, rs.user_index, rs.user_name);
  if (s.kind == dos::Status::kReadFailed) {
    print_file_error(rs, "Couldn't read file '%s'.", inf, s);
    return false;
  }
  if (!s.ok()) {
    print_file_error(rs, "File '%s' not found.", inf, s);
    return false;
  }
  return true;
}

bool read_last_number(RunState& rs) {
  // Read at the open; a directory without a whole header record leaves the number 0.
  dos::Status s = rs.messages.header();
  if (!s.ok() && s.kind != dos::Status::kEnded) {
    print_file_error(rs, "Couldn't read file '%s'.", rs.config.dirmes_path(), s);
    return false;
  }
  rs.bbs_last_number = rs.messages.last_number();
  return true;
}
