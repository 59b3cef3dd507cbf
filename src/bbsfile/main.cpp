// bbsfile: reads and writes the host BBS's DIRMES.SYS and INF.SYS, for
// sysops, tests and demos. Output is UTF-8 for people; files are code page 437.

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "bbsfile/bbs_tables.h"
#include "files/message_dir.h"
#include "files/user_record.h"

namespace {

const char kUsage[] =
    "usage: bbsfile dump DIRMES.SYS [--tsv]\n"
    "       bbsfile users INF.SYS [--tsv]\n"
    "       bbsfile make DIR --messages M.tsv [--users U.tsv] [--last N]\n"
    "       bbsfile COMMAND --help\n";

const char kDumpHelp[] =
    "usage: bbsfile dump DIRMES.SYS [--tsv]\n"
    "Lists every record of a message directory, index first; record 0 is the\n"
    "header record with the BBS's last message number. Texts are shown in UTF-8,\n"
    "control bytes as \\xNN; times in local time (TZ). With --tsv: tab-separated,\n"
    "every field, in the form that 'bbsfile make' reads. A short tail and text\n"
    "fields without a NUL are reported after the records.\n";

const char kUsersHelp[] =
    "usage: bbsfile users INF.SYS [--tsv]\n"
    "Lists the index and the name of every user record (360 bytes, the name in\n"
    "the 18 bytes at offset 139).\n";

const char kMakeHelp[] =
    "usage: bbsfile make DIR --messages M.tsv [--users U.tsv] [--last N]\n"
    "Writes DIR/DIRMES.SYS (and DIR/INF.SYS) from tab-separated files whose\n"
    "first row names the fields.\n"
    "  messages: index type status number size date bbs route exped to bid title\n"
    "            free datecr datech mustfwd readyfwd (any subset, any order)\n"
    "  users:    index name\n"
    "A row of index 0 is the header record; else its message number is --last N\n"
    "or the highest message number. Times are seconds since 1970, now,\n"
    "'today 09:30', '-1d 18:00' (days from today), '-1y 10:00' (years), or\n"
    "'YYYY-MM-DD HH:MM[:SS][+HHMM]' (local time unless the offset is given).\n"
    "Texts are UTF-8 that code page 437 can hold; \\xNN writes a byte, \\\\ a \"\\\".\n"
    "Nothing is written when any row is bad.\n";

bool read_file(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes through a temporary file and a rename, so a reader never sees half a file.
bool write_file(const std::string& path, const std::string& bytes) {
  std::string temp = path + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    return false;
  }
  return true;
}

size_t display_width(const std::string& utf8) {
  size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Prints rows as columns padded to their widest cell, or joined by tabs.
void print_table(const std::vector<std::vector<std::string>>& rows, bool tsv) {
  std::vector<size_t> widths;
  for (const auto& row : rows)
    for (size_t c = 0; c < row.size(); ++c) {
      if (widths.size() <= c) widths.push_back(0);
      widths[c] = std::max(widths[c], display_width(row[c]));
    }
  for (const auto& row : rows) {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += tsv ? "\t" : "  ";
      line += row[c];
      if (!tsv && c + 1 < row.size()) line.append(widths[c] - display_width(row[c]), ' ');
    }
    while (!tsv && !line.empty() && line.back() == ' ') line.pop_back();
    std::printf("%s\n", line.c_str());
  }
}

int dump(const std::string& path, bool tsv) {
  std::string bytes;
  if (!read_file(path, bytes)) {
    std::fprintf(stderr, "bbsfile: %s: cannot be read\n", path.c_str());
    return 1;
  }
  const size_t count = bytes.size() / size_t(MESS_SIZE);
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> notes;
  std::vector<std::string> head = {"index"};
  for (const std::string& name : message_columns()) head.push_back(name);
  if (!tsv) head = {"#", "T", "S", "number", "size", "date", "bbs", "route", "exped", "to", "bid", "title", "free"};
  rows.push_back(head);
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(bytes.data()) + i * size_t(MESS_SIZE);
    std::vector<std::string> row = {std::to_string(i)};
    for (const MessField& f : kMessFields) {
      std::string cell;
      if (f.number) {
        int32_t v = number_at(raw, f.offset);
        cell = (is_time_field(f) && v != 0) ? show_time(v, tsv) : std::to_string(v);
      } else {
        const char* text = reinterpret_cast<const char*>(raw + f.offset);
        size_t n = strnlen(text, f.width);
        if (n == f.width && f.width > 1)
          notes.push_back("record " + std::to_string(i) + ": " + std::string(f.name + 2) + " has no NUL (" +
                          std::to_string(f.width) + " bytes shown)");
        cell = show_text(std::string_view(text, n));
      }
      bool shown = tsv || !(std::strcmp(f.name, "m_datecr") == 0 || std::strcmp(f.name, "m_datech") == 0 ||
                            std::strcmp(f.name, "m_mustfwd") == 0 || std::strcmp(f.name, "m_readyfwd") == 0);
      if (shown) row.push_back(cell);
    }
    if (tsv || i > 0) rows.push_back(row);
  }
  if (!tsv) {
    std::printf("%s: %zu records of %lld bytes (%zu bytes)\n", path.c_str(), count, static_cast<long long>(MESS_SIZE),
                bytes.size());
    if (count > 0)
      std::printf("record 0 is the header record: last message number %d\n",
                  number_at(reinterpret_cast<const unsigned char*>(bytes.data()), 2));
  }
  print_table(rows, tsv);
  if (bytes.size() % size_t(MESS_SIZE) != 0)
    notes.push_back(std::to_string(bytes.size() % size_t(MESS_SIZE)) + " bytes after the last whole record");
  if (count == 0) notes.push_back("no whole record: no header record");
  for (const std::string& note : notes) std::fprintf(tsv ? stderr : stdout, "note: %s\n", note.c_str());
  return 0;
}

int users(const std::string& path, bool tsv) {
  std::string bytes;
  if (!read_file(path, bytes)) {
    std::fprintf(stderr, "bbsfile: %s: cannot be read\n", path.c_str());
    return 1;
  }
  std::vector<std::vector<std::string>> rows = {{"index", "name"}};
  size_t count = (bytes.size() + size_t(INF_SIZE) - 1) / size_t(INF_SIZE);
  for (size_t i = 0; i < count; ++i) {
    size_t at = i * size_t(INF_SIZE) + size_t(INF_NAME_OFFSET);
    std::string field = at < bytes.size() ? bytes.substr(at, INF_NAME_SIZE) : "";
    rows.push_back({std::to_string(i), show_text(field.substr(0, field.find('\0')))});
  }
  if (!tsv) std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  print_table(rows, tsv);
  if (bytes.size() % size_t(INF_SIZE) != 0)
    std::fprintf(tsv ? stderr : stdout, "note: the last record is short: %zu of %lld bytes\n",
                 bytes.size() % size_t(INF_SIZE), static_cast<long long>(INF_SIZE));
  return 0;
}

int make(const std::vector<std::string>& args) {
  std::string dir, messages, users_tsv;
  std::optional<int32_t> last;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool has_value = i + 1 < args.size();
    if (a == "--messages" && has_value) {
      messages = args[++i];
    } else if (a == "--users" && has_value) {
      users_tsv = args[++i];
    } else if (a == "--last" && has_value) {
      char* end = nullptr;
      long long v = std::strtoll(args[++i].c_str(), &end, 10);
      if (*end != '\0' || v < INT32_MIN || v > UINT32_MAX) {
        std::fprintf(stderr, "bbsfile make: --last %s is no 32-bit number\n", args[i].c_str());
        return 2;
      }
      last = int32_t(uint32_t(v));
    } else if (dir.empty() && !a.starts_with("--")) {
      dir = a;
    } else {
      std::fputs(kMakeHelp, stderr);
      return 2;
    }
  }
  if (dir.empty() || messages.empty()) {
    std::fputs(kMakeHelp, stderr);
    return 2;
  }
  std::string error, dirmes, inf;
  Table table;
  if (!read_tsv(messages, table, error) || !make_dirmes(table, std::time(nullptr), last, dirmes, error)) {
    std::fprintf(stderr, "bbsfile make: %s%s\n", error.starts_with(messages) ? "" : (messages + ": ").c_str(),
                 error.c_str());
    return 1;
  }
  if (!users_tsv.empty() && (!read_tsv(users_tsv, table, error) || !make_inf(table, inf, error))) {
    std::fprintf(stderr, "bbsfile make: %s%s\n", error.starts_with(users_tsv) ? "" : (users_tsv + ": ").c_str(),
                 error.c_str());
    return 1;
  }
  if (!write_file(dir + "/DIRMES.SYS", dirmes) || (!users_tsv.empty() && !write_file(dir + "/INF.SYS", inf))) {
    std::fprintf(stderr, "bbsfile make: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::fputs(kUsage, args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  std::string command = args[0];
  args.erase(args.begin());
  bool help = std::find(args.begin(), args.end(), "--help") != args.end();
  if (command == "make") {
    if (help) return std::fputs(kMakeHelp, stdout), 0;
    return make(args);
  }
  if (command == "dump" || command == "users") {
    if (help) return std::fputs(command == "dump" ? kDumpHelp : kUsersHelp, stdout), 0;
    bool tsv = !args.empty() && args.back() == "--tsv";
    if (tsv) args.pop_back();
    if (args.size() != 1) {
      std::fputs(command == "dump" ? kDumpHelp : kUsersHelp, stderr);
      return 2;
    }
    return command == "dump" ? dump(args[0], tsv) : users(args[0], tsv);
  }
  std::fprintf(stderr, "bbsfile: unknown command \"%s\"\n%s", command.c_str(), kUsage);
  return 2;
}
