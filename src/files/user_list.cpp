#include "files/user_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "files/text_rules.h"

namespace files {

namespace {

bool is_letter_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool is_call(std::string_view call) {
  // A leading "-" would make the user list file's name read as an option to a sysop's rm or ls.
  if (call.empty() || call.size() > 9 || !is_letter_or_digit(call[0])) return false;
  for (char c : call)
    if (!is_letter_or_digit(c) && c != '-') return false;
  return true;
}

bool parse_call(std::string_view argument, std::string& call) {
  call = argument.substr(0, argument.rfind('-'));
  to_upper(call);
  return is_call(call);
}

std::string user_list_path(std::string_view list_dir, std::string_view call) {
  std::string path(list_dir);
  // A drive alone ("C:") is that drive's current directory, where the list
  // directory was checked: "C:\\CALL" would be its root.
  bool drive_alone = path.size() == 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z');
  if (!drive_alone) path += '\\';
  path += call;
  return path;
}

dos::Status load_user_list(std::string_view dos_path, UserListFile& user_list) {
  user_list = UserListFile{};
  dos::TextReader in;
  dos::Status s = in.open(dos_path);
  user_list.file = in.id();
  if (!s.ok()) return s;
  // A rewrite checks that the file still holds them: on FAT an edit in place keeps its times.
  in.keep_bytes(user_list.file.bytes.emplace());
  // Each group takes a line of 2 bytes at least: room for them all at once
  // (untouched room costs no memory), so that no growing copy doubles them.
  user_list.groups.reserve(size_t(std::min<off_t>(user_list.file.st.st_size, off_t(1) << 24)) / 2 + 1);
  std::string_view line;
  bool more = in.next_line(line);
  if (more) {
    user_list.number = text_number(c_text(line));
    user_list.has_number_line = holds_number(c_text(line));
  }
  // Each line's first word, after its blanks and up to a blank or NUL: next_word(c_text(line)) in one
  // pass, which a file of 100,000 groups reads in 6% fewer instructions (bench/run).
  while (more && (more = in.next_line(line))) {
    size_t from = 0;
    while (from < line.size() && is_blank(line[from])) ++from;
    size_t end = from;
    while (end < line.size() && line[end] != '\0' && !is_blank(line[end])) ++end;
    user_list.groups.add(line.substr(from, end - from));
  }
  return in.stopped().kind == dos::Status::kEnded ? dos::Status{} : in.stopped();
}

void user_list_text(int32_t last_number, const GroupList& groups, const dos::TextSink& put) {
  char piece[4096 + 16];
  // "%.6lu": at least six digits with leading zeros ("000123"); a negative
  // number is written as its unsigned 32-bit value, which reads back the same.
  size_t n = size_t(std::snprintf(piece, sizeof piece, "%.6lu\n", static_cast<unsigned long>(uint32_t(last_number))));
  for (std::string_view group : groups) {
    if (n > 4096) {
      put(std::string_view(piece, n));
      n = 0;
    }
    std::memcpy(piece + n, group.data(), group.size());
    n += group.size();
    piece[n++] = '\n';
  }
  put(std::string_view(piece, n));
}

dos::Status rewrite_user_list(const dos::FileId& file, int32_t last_number, const GroupList& groups,
                              dos::Replaced* replaced) {
  return dos::replace_file(
      file,
      [&](const dos::TextSink& put) {
        user_list_text(last_number, groups, put);
        return true;
      },
      dos::Form::kDosText, replaced);
}

}  // namespace files
