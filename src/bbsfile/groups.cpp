// bbsfile groups: a user's LC groups in the user list file, shown or changed
// through the same edit-safe replace that list uses.

#include <dirent.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "bbsfile/commands.h"
#include "bbsfile/records.h"
#include "bbsfile/text_escapes.h"
#include "dos/paths.h"
#include "dos/replace.h"
#include "files/text_rules.h"
#include "files/user_list.h"

namespace bbsfile {

namespace {

// A group as a sysop gives it: one word of 1 to 6 characters, never cut.
bool check_group(const std::string& word, std::string& why) {
  size_t pos = 0;
  std::string_view first = files::next_word(word, pos);
  if (first.size() != word.size() || word.empty()) {
    why = "group '" + word + "' is not one word";
    return false;
  }
  if (word.size() > files::GroupList::kWidth) {
    why = "group '" + word + "' has " + std::to_string(word.size()) + " characters; a group holds at most 6";
    return false;
  }
  return true;
}

// A group as a sysop types it for --add: printable ASCII. What the terminal
// sends for other letters is no code page 437 byte that a route holds.
bool check_typed(const std::string& word, std::string& why) {
  for (char c : word)
    if (c < '!' || c > '~') {
      why = "group '" + word + "' is not printable ASCII; --add takes letters A-Z, digits and signs only";
      return false;
    }
  return true;
}

// The host path a load of the user list file at `path` stands for.
std::string where(const dos::Status& s, const files::UserListFile& user_list, const std::string& path) {
  return !s.path.empty() ? s.path : !user_list.file.host.empty() ? user_list.file.host : path;
}

}  // namespace

int groups(const std::string& list_dir, const std::string& call_given, Change change,
           const std::vector<std::string>& words) {
  // The call as list takes it from its first argument: an SSID copied with it is cut.
  std::string call;
  if (!files::parse_call(call_given, call))
    return usage_error("bbsfile groups", "'" + call_given + "' is no call (" + std::string(files::kCallRule) + ")");
  std::string why;
  for (const std::string& w : words)
    if ((change == Change::kAdd && !check_typed(w, why)) || !check_group(w, why))
      return usage_error("bbsfile groups", why);
  const std::string path = files::user_list_path(list_dir, call);
  files::UserListFile user_list;
  dos::Status s = files::load_user_list(path, user_list);
  const std::string host = where(s, user_list, path);
  if (s.kind == dos::Status::kAbsent && change != Change::kAdd)
    return file_error(host, change == Change::kRemove ? "no such user list file; nothing removed, nothing created"
                                                      : "no such user list file");
  if (!s.ok() && s.kind != dos::Status::kAbsent) return file_error(host, why_of(s));
  if (change != Change::kNone) {
    if (!user_list.has_number_line)
      return file_error(user_list.file.host, "its first line holds no number: not a user list file, left as it is");
    if (change == Change::kRemove)
      for (const std::string& w : words) {
        bool there = false;
        for (std::string_view g : user_list.groups) there |= files::group_key(g) == files::group_key(w);
        if (!there) (void)file_error(user_list.file.host, "note: no group '" + show_text(w) + "' to remove");
      }
    files::GroupList changed;
    for (std::string_view g : user_list.groups) {
      bool removed = false;
      for (const std::string& w : words)
        removed |= change == Change::kRemove && files::group_key(w) == files::group_key(g);
      if (!removed) changed.add(g);
    }
    if (change == Change::kAdd)
      for (const std::string& w : words) {
        bool there = false;
        for (std::string_view g : changed) there |= files::group_key(g) == files::group_key(w);
        if (!there) changed.add(w);
      }
    dos::Replaced replaced;
    s = dos::replace_file(
        user_list.file,
        [&](const dos::TextSink& put) {
          files::user_list_text(user_list.number, changed, put);
          return true;
        },
        dos::Form::kDosText, &replaced);
    report_replace_notes(user_list.file.host, replaced);
    if (!s.ok()) return file_error(user_list.file.host, why_of(s));
    if (!replaced.done) return file_error(user_list.file.host, "changed while it was edited; not changed");
    user_list.groups = std::move(changed);
  }
  // Shown as dump shows texts: a group written by hand may hold any byte.
  for (std::string_view g : user_list.groups) std::printf("%s\n", show_text(g).c_str());
  return finish_output();
}

int all_groups(const std::string& list_dir) {
  std::string host;
  dos::Status s = dos::host_path(list_dir, host);
  if (!s.ok()) return file_error(list_dir, why_of(s));
  DIR* dir = opendir(host.c_str());
  if (dir == nullptr) return file_error(host, std::strerror(errno));
  // Each call once, as list would look it up: a name in any case of a-z is read for it.
  std::set<std::string> calls;
  errno = 0;
  for (const dirent* e; (e = readdir(dir)) != nullptr; errno = 0) {
    std::string call = e->d_name;
    files::to_upper(call);
    if (files::is_call(call)) calls.insert(call);
  }
  const int read_error = errno;
  closedir(dir);
  if (read_error != 0) return file_error(host, std::strerror(read_error));
  TablePrinter table{false, {}};
  std::vector<std::vector<std::string>> rows;
  int status = 0;
  size_t no_number_line = 0;
  for (const std::string& call : calls) {
    files::UserListFile user_list;
    const std::string path = files::user_list_path(list_dir, call);
    s = files::load_user_list(path, user_list);
    if (s.kind == dos::Status::kAbsent || s.kind == dos::Status::kNotRegular) continue;  // a directory, a dangling link
    if (!s.ok()) {
      status = file_error(where(s, user_list, path), why_of(s));
      continue;
    }
    if (!user_list.has_number_line) {
      ++no_number_line;
      continue;
    }
    std::string shown;
    for (std::string_view g : user_list.groups) {
      if (!shown.empty()) shown += ' ';
      shown += show_text(g);
    }
    rows.push_back({call, std::to_string(user_list.number), shown});
    table.measure(rows.back());
  }
  for (const std::vector<std::string>& row : rows) table.print(row);
  if (no_number_line > 0)
    std::fprintf(stderr, "bbsfile: note: %zu %s in %s left out: the first line holds no number, so no user list file\n",
                 no_number_line, no_number_line == 1 ? "file" : "files", host.c_str());
  int output = finish_output();
  return status != 0 ? status : output;
}

}  // namespace bbsfile
