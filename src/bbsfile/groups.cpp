// bbsfile groups: a user's LC groups in the user list file, shown or changed
// through the same edit-safe replace that list uses.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bbsfile/commands.h"
#include "bbsfile/records.h"
#include "dos/replace.h"
#include "files/text_rules.h"
#include "files/user_list.h"

namespace {

// A group as a sysop gives it: one word of 1 to 6 characters, never cut.
bool check_group(const std::string& word, std::string& why) {
  size_t pos = 0;
  std::string_view first = next_word(word, pos);
  if (first.size() != word.size() || word.empty()) {
    why = "group '" + word + "' is not one word";
    return false;
  }
  if (word.size() > GroupList::kWidth) {
    why = "group '" + word + "' has " + std::to_string(word.size()) + " characters; a group holds at most 6";
    return false;
  }
  return true;
}

}  // namespace

int groups(const std::string& list_dir, const std::string& call_given, Change change,
           const std::vector<std::string>& words) {
  std::string call = call_given;
  to_upper(call);
  if (!is_call(call)) return usage_error("bbsfile groups", "'" + call_given + "' is no call (" + std::string(kCallRule) + ")");
  std::string why;
  for (const std::string& w : words)
    if (!check_group(w, why)) return usage_error("bbsfile groups", why);
  const std::string path = user_list_path(list_dir, call);
  UserList list;
  dos::Status s = load_user_list(path, list);
  if (!s.ok() && s.kind != dos::Status::kAbsent) return file_error(s.path.empty() ? path : s.path, why_of(s));
  if (change != Change::kNone) {
    if (!list.has_number_line)
      return file_error(list.file.host, "its first line holds no number: not a user list file, left as it is");
    GroupList changed;
    for (std::string_view g : list.groups) {
      bool removed = false;
      for (const std::string& w : words) removed |= change == Change::kRemove && group_key(w) == group_key(g);
      if (!removed) changed.add(g);
    }
    if (change == Change::kAdd)
      for (const std::string& w : words) {
        bool there = false;
        for (std::string_view g : changed) there |= group_key(g) == group_key(w);
        if (!there) changed.add(w);
      }
    bool replaced = false;
    s = dos::replace_file(
        list.file,
        [&](const dos::TextSink& put) {
          user_list_text(list.number, changed, put);
          return true;
        },
        dos::Form::kDosText, &replaced);
    if (!s.ok()) return file_error(list.file.host, why_of(s));
    if (!replaced) return file_error(list.file.host, "changed while it was edited; not changed");
    list.groups = std::move(changed);
  }
  for (std::string_view g : list.groups) std::printf("%.*s\n", int(g.size()), g.data());
  return finish_output();
}
