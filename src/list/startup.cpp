#include "list/startup.h"

#include <algorithm>
#include <cstdint>

#include "dos/paths.h"
#include "files/record.h"
#include "files/text_rules.h"
#include "files/user_list.h"
#include "files/user_record.h"
#include "list/report.h"
#include "listing/listing.h"

namespace list {

bool load_config(RunState& run) {
  ConfigValues values;
  dos::Status s = read_list_cfg(values);
  if (s.kind == dos::Status::kReadFailed) {
    print_file_error(run, &listing::ErrorTexts::cannot_read, "LIST.CFG", s);
    return false;
  }
  if (!s.ok()) {
    print_file_error(run, &listing::ErrorTexts::not_found, "LIST.CFG", s);
    return false;
  }
  const ConfigKey* refused = parse_config(values, run.config);
  // CHARSET: and HEADINGS: come first: a refusal of another key comes in them.
  run.console.set_charset(run.config.charset);
  run.language = run.config.language;
  if (refused != nullptr) {
    print_error_logging(run, refusal(*refused, run.texts().errors), refusal(*refused, listing::kEnglishErrors));
    return false;
  }
  return true;
}

bool check_call(RunState& run) {
  if (!run.call.empty()) return true;
  const auto bad_call = [](const listing::ErrorTexts& errors) {
    return error_text(errors, &listing::ErrorTexts::bad_call, errors.call_rule);
  };
  // What the user typed is no call: the log quotes it, and never in the call's place.
  const std::string& given = run.rejected_call;
  std::string logged = bad_call(listing::kEnglishErrors);
  logged.append(" Rejected: ").append(files::quoted_for_log(listing::shown(given)));
  logged.append(" (").append(std::to_string(given.size())).append(" bytes).");
  print_error_logging(run, bad_call(run.texts().errors), logged);
  run.refused_call = true;
  return false;
}

bool ready_list_dir(RunState& run) {
  // A lookup that failed never leads to a directory of the name as written.
  dos::Status s = dos::exists(run.config.list_dir);
  // A call that nobody checked makes nothing: without the directory it has no user list file.
  if (s.kind == dos::Status::kAbsent && run.call_unchecked) return true;
  if (s.kind == dos::Status::kAbsent) s = dos::make_dir(run.config.list_dir);
  if (s.ok()) return true;
  print_file_error(run, &listing::ErrorTexts::cannot_make_dir, run.config.list_dir, s);
  return false;
}

bool open_message_dir(RunState& run) {
  if (dos::Status s = run.messages.open(run.config.dirmes_path()); !s.ok()) {
    print_file_error(run, &listing::ErrorTexts::not_found, run.config.dirmes_path(), s);
    return false;
  }
  run.record_count = run.messages.record_count();
  return true;
}

bool load_user_list(RunState& run) {
  const std::string path = files::user_list_path(run.config.list_dir, run.call);
  files::UserListFile user_list;
  dos::Status s = files::load_user_list(path, user_list);
  // A user list file that is there but cannot be read must not be taken for none.
  if (!s.ok() && s.kind != dos::Status::kAbsent && s.kind != dos::Status::kNotRegular) {
    print_file_error(run, &listing::ErrorTexts::cannot_read, path, s);
    return false;
  }
  run.user_list_number = user_list.number;
  run.user_list_rewritable = user_list.has_number_line;
  run.groups = std::move(user_list.groups);
  run.user_list_file = std::move(user_list.file);
  return true;
}

bool load_user_name(RunState& run) {
  const std::string inf = run.config.inf_path();
  dos::Status s = files::read_user_name(inf, run.user_index, run.user_name);
  if (s.kind == dos::Status::kReadFailed) {
    print_file_error(run, &listing::ErrorTexts::cannot_read, inf, s);
    return false;
  }
  if (!s.ok()) {
    print_file_error(run, &listing::ErrorTexts::not_found, inf, s);
    return false;
  }
  return true;
}

bool read_last_number(RunState& run) {
  // Read at the open; a directory without a whole header record leaves the number 0.
  dos::Status s = run.messages.header();
  if (!s.ok() && s.kind != dos::Status::kEnded) {
    print_file_error(run, &listing::ErrorTexts::cannot_read, run.config.dirmes_path(), s);
    return false;
  }
  run.bbs_last_number = run.messages.last_number();
  run.next_number_line = run.bbs_last_number;
  if (!run.config.since_last_run) return true;
  // Since the last run the number line says what was seen: never more than
  // the records hold (a header that counts a record not yet written, or a
  // file truncated for a repack), so it moves to the lower of the header's
  // number and the newest record's, and stays without a whole header and a record.
  run.next_number_line = run.user_list_number;
  if (!s.ok() || run.record_count < 2) return true;
  const unsigned char* raw = nullptr;
  s = run.messages.read_record(uint64_t(run.record_count) - 1, raw);  // the block the scan reads first
  if (s.kind == dos::Status::kEnded) {
    run.messages_shortened = true;
    return true;
  }
  if (!s.ok()) {
    print_file_error(run, &listing::ErrorTexts::cannot_read, run.config.dirmes_path(), s);
    return false;
  }
  const int32_t seen = std::min(run.bbs_last_number, files::RecordView(raw).message_number());
  if (seen > 0) run.next_number_line = seen;
  return true;
}

}  // namespace list
