#include "list/startup.h"

#include <algorithm>
#include <cstdint>

#include "dos/paths.h"
#include "files/record.h"
#include "files/text_rules.h"
#include "files/user_list.h"
#include "files/user_record.h"
#include "listing/listing.h"
#include "list/report.h"

bool load_config(RunState& rs) {
  ConfigValues values;
  dos::Status s = read_list_cfg(values);
  if (s.kind == dos::Status::kReadFailed) {
    print_file_error(rs, &ErrorTexts::cannot_read, "LIST.CFG", s);
    return false;
  }
  if (!s.ok()) {
    print_file_error(rs, &ErrorTexts::not_found, "LIST.CFG", s);
    return false;
  }
  const ConfigKey* refused = parse_config(values, rs.config);
  // CHARSET: and HEADINGS: come first: a refusal of another key comes in them.
  rs.console.set_charset(rs.config.charset);
  rs.language = rs.config.language;
  if (refused != nullptr) {
    print_error_logging(rs, refusal(*refused, rs.texts().errors), refusal(*refused, kEnglishErrors));
    return false;
  }
  return true;
}

bool check_call(RunState& rs) {
  if (!rs.call.empty()) return true;
  const auto bad_call = [](const ErrorTexts& errors) {
    return error_text(errors, &ErrorTexts::bad_call, errors.call_rule);
  };
  // What the user typed is no call: the log quotes it, and never in the call's place.
  const std::string& given = rs.rejected_call;
  std::string logged = bad_call(kEnglishErrors);
  logged.append(" Rejected: ").append(quoted_for_log(shown(given)));
  logged.append(" (").append(std::to_string(given.size())).append(" bytes).");
  print_error_logging(rs, bad_call(rs.texts().errors), logged);
  rs.refused_call = true;
  return false;
}

bool ready_list_dir(RunState& rs) {
  // A lookup that failed never leads to a directory of the name as written.
  dos::Status s = dos::exists(rs.config.list_dir);
  // A call that nobody checked makes nothing: without the directory it has no user list file.
  if (s.kind == dos::Status::kAbsent && rs.call_unchecked) return true;
  if (s.kind == dos::Status::kAbsent) s = dos::make_dir(rs.config.list_dir);
  if (s.ok()) return true;
  print_file_error(rs, &ErrorTexts::cannot_make_dir, rs.config.list_dir, s);
  return false;
}

bool open_message_dir(RunState& rs) {
  if (dos::Status s = rs.messages.open(rs.config.dirmes_path()); !s.ok()) {
    print_file_error(rs, &ErrorTexts::not_found, rs.config.dirmes_path(), s);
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
    print_file_error(rs, &ErrorTexts::cannot_read, path, s);
    return false;
  }
  rs.user_list_number = user_list.number;
  rs.user_list_rewritable = user_list.has_number_line;
  rs.groups = std::move(user_list.groups);
  rs.user_list_file = std::move(user_list.file);

  const std::string inf = rs.config.inf_path();
  s = read_user_name(inf, rs.user_index, rs.user_name);
  if (s.kind == dos::Status::kReadFailed) {
    print_file_error(rs, &ErrorTexts::cannot_read, inf, s);
    return false;
  }
  if (!s.ok()) {
    print_file_error(rs, &ErrorTexts::not_found, inf, s);
    return false;
  }
  return true;
}

bool read_last_number(RunState& rs) {
  // Read at the open; a directory without a whole header record leaves the number 0.
  dos::Status s = rs.messages.header();
  if (!s.ok() && s.kind != dos::Status::kEnded) {
    print_file_error(rs, &ErrorTexts::cannot_read, rs.config.dirmes_path(), s);
    return false;
  }
  rs.bbs_last_number = rs.messages.last_number();
  rs.next_number_line = rs.bbs_last_number;
  if (!rs.config.since_last_run) return true;
  // Since the last run the number line says what was seen: never more than
  // the records hold (a header that counts a record not yet written, or a
  // file truncated for a repack), so it moves to the lower of the header's
  // number and the newest record's, and stays without a whole header and a record.
  rs.next_number_line = rs.user_list_number;
  if (!s.ok() || rs.record_count < 2) return true;
  const unsigned char* raw = nullptr;
  s = rs.messages.read_record(uint64_t(rs.record_count) - 1, raw);  // the block the scan reads first
  if (s.kind == dos::Status::kEnded) {
    rs.messages_shortened = true;
    return true;
  }
  if (!s.ok()) {
    print_file_error(rs, &ErrorTexts::cannot_read, rs.config.dirmes_path(), s);
    return false;
  }
  const int32_t seen = std::min(rs.bbs_last_number, RecordView(raw).message_number());
  if (seen > 0) rs.next_number_line = seen;
  return true;
}
