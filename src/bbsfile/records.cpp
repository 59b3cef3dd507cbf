#include "bbsfile/records.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace bbsfile {

int usage_error(const std::string& who, const std::string& what) {
  std::fprintf(stderr, "%s: %s\nTry 'bbsfile --help'.\n", who.c_str(), what.c_str());
  return 2;
}

int file_error(const std::string& path, const std::string& reason) {
  std::fprintf(stderr, "bbsfile: %s: %s\n", path.c_str(), reason.c_str());
  return 1;
}

void report_replace_notes(const std::string& path, const dos::Replaced& replaced) {
  for (const dos::Obstacle& o : replaced.obstacles)
    (void)file_error(o.path, o.what + ", no temporary of list; left as it is");
  if (!replaced.unsynced.ok())
    (void)file_error(path, std::string("written, but its directory's sync failed (") + replaced.unsynced.cause() +
                               "): a crash of the machine soon after may bring back the old file");
}

std::string why_of(const dos::Status& s) { return s.cause(); }

bool open_input(const std::string& path, dos::BinaryFile& in, std::string& error) {
  dos::Status s = in.open_host(path);
  if (!s.ok()) error = why_of(s);
  return s.ok();
}

int finish_output() {
  // A write that failed before this flush leaves only the stream's error flag behind.
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
  return file_error("standard output", errno != 0 ? std::strerror(errno) : "write error");
}

// Twelve characters keep the sum far below the int64_t limit, so the loop needs no overflow test.
// `value` is stored before the range test and so may change even when the answer is false.
bool read_number(std::string_view text, int64_t low, int64_t high, int64_t& value) {
  if (text.empty()) return false;
  size_t i = (text[0] == '-' || text[0] == '+') ? 1 : 0;
  if (i == text.size() || text.size() > 12) return false;
  int64_t v = 0;
  for (size_t k = i; k < text.size(); ++k) {
    if (text[k] < '0' || text[k] > '9') return false;
    v = v * 10 + (text[k] - '0');
  }
  value = text[0] == '-' ? -v : v;
  return value >= low && value <= high;
}

namespace {

// The columns a text takes on a terminal: one for each UTF-8 character, as
// every character of code page 437 is one column wide.
size_t display_width(const std::string& utf8) {
  size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

void TablePrinter::measure(const std::vector<std::string>& row) {
  if (widths.size() < row.size()) widths.resize(row.size(), 0);
  for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], display_width(row[c]));
}

void TablePrinter::print(const std::vector<std::string>& row) const {
  std::string line;
  for (size_t c = 0; c < row.size(); ++c) {
    if (c > 0) line += tsv ? "\t" : "  ";
    line += row[c];
    // A row wider than measured (the BBS wrote between the passes) is printed whole.
    if (!tsv && c + 1 < row.size() && c < widths.size() && widths[c] > display_width(row[c]))
      line.append(widths[c] - display_width(row[c]), ' ');
  }
  while (!tsv && !line.empty() && line.back() == ' ') line.pop_back();
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stdout);
}

}  // namespace bbsfile
