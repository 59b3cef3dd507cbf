// The user list file: one DOS text file per call in the list directory. Its
// first line holds the BBS's last message number at the last rewrite, each
// further line one LC group of the user.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dos/file_io.h"
#include "dos/replace.h"
#include "dos/status.h"
#include "files/groups.h"

namespace files {

/// What the user list file holds, and which file it was.
struct UserListFile {
  int32_t number = 0;  ///< the number line: the BBS's last message number at the last rewrite
  GroupList groups;    ///< the LC groups, upper case, 1 to 6 characters each
  dos::FileId file;    ///< the file as it was read, for the rewrite
  /// False when the first line holds no number in a file that has text: a
  /// sysop's file, or one written by hand without its number line, which a
  /// rewrite would cut a line from. Such a file is never rewritten.
  bool has_number_line = true;
};

/// True for a call that may name a user list file: 1 to 9 of A-Z, 0-9 and
/// "-", starting with a letter or a digit (so no path, no dot, no drive, no
/// name that reads as an option).
bool is_call(std::string_view call);
/// That rule in words, for the messages that refuse a call.
inline constexpr std::string_view kCallRule = "1 to 9 letters, digits or '-', starting with a letter or a digit";
/// list's answer to a bad call in English, "%s" the rule: its texts and the TCP front's share it.
inline constexpr const char* kBadCallText = "The call (the text before the last '-') must be %s.";
/// What the TCP front answers a line with a NUL: list's English answer to a bad call.
inline const std::string kNoCallAnswer = [] {
  std::string answer = kBadCallText;
  return answer.replace(answer.find("%s"), 2, kCallRule);
}();

/// The call of a CALL-SUFFIX argument: the text before its last "-" (all of
/// it without one), upper-cased. False unless it is a call by is_call.
bool parse_call(std::string_view argument, std::string& call);

/// The DOS path of the user list file of `call`: LISTDIR\CALL.
std::string user_list_path(std::string_view list_dir, std::string_view call);

/// Loads the user list file. kAbsent or kNotRegular: there is no file to
/// read, and `user_list` holds no group. Any other failure means the file could
/// not be read: its groups are unknown, so nothing may be rewritten.
dos::Status load_user_list(std::string_view dos_path, UserListFile& user_list);

/// The user list file in its normal form (the number line from
/// `last_number`, then one line per LC group), handed to `put` a piece at a
/// time, for any number of groups.
void user_list_text(int32_t last_number, const GroupList& groups, const dos::TextSink& put);

/// Replaces the user list file that was read by its normal form; on failure
/// the old file is kept.
dos::Status rewrite_user_list(const dos::FileId& file, int32_t last_number, const GroupList& groups,
                              dos::Replaced* replaced = nullptr);

}  // namespace files
