// bbsfile: reads, checks and makes the host BBS's DIRMES.SYS and INF.SYS, for
// sysops, tests and demos. Output is UTF-8 for people; files are code page 437.

#include <fcntl.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "bbsfile/bbs_tables.h"
#include "dos/dos.h"
#include "files/message_dir.h"
#include "files/user_record.h"

namespace {

const char kHelp[] =
    "bbsfile shows, checks and makes the Quendel BBS's message directory\n"
    "DIRMES.SYS and user file INF.SYS, the files that list reads.\n"
    "\n"
    "usage: bbsfile dump DIRMES.SYS [--tsv]\n"
    "       bbsfile users INF.SYS [--tsv]\n"
    "       bbsfile check DIRMES.SYS [--today YYYY-MM-DD]\n"
    "       bbsfile make DIR --messages M.tsv [--users U.tsv] [--last N] [--force]\n"
    "       bbsfile help COMMAND    (or bbsfile COMMAND --help)\n"
    "       bbsfile --version\n"
    "\n"
    "Options may stand anywhere among the operands; -- ends them.\n"
    "Exit status: 0 done, 1 a file could not be read or written (or check\n"
    "found something), 2 a usage error.\n";

const char kDumpHelp[] =
    "usage: bbsfile dump DIRMES.SYS [--tsv]\n"
    "Lists every record of a message directory, index first; record 0 is the\n"
    "header record with the BBS's last message number. Texts are shown in UTF-8,\n"
    "control bytes as \\xNN; times in local time (TZ). With --tsv: tab-separated,\n"
    "every field, in the form that 'bbsfile make' reads. A short tail and text\n"
    "fields without a NUL are reported after the records. The file is read\n"
    "twice, once for the column widths, so memory does not grow with it.\n";

const char kUsersHelp[] =
    "usage: bbsfile users INF.SYS [--tsv]\n"
    "Lists the index and the name of every user record (360 bytes, the name in\n"
    "the 18 bytes at offset 139).\n";

const char kCheckHelp[] =
    "usage: bbsfile check DIRMES.SYS [--today YYYY-MM-DD]\n"
    "Tells what makes list show other messages than one expects. list walks\n"
    "back from the last record and stops after the first record older than\n"
    "today's run, so a record of today that stands before an older one is never\n"
    "listed. Reported, one line each: such records (index, number, date); a\n"
    "header number lower than the highest message number; records dated in the\n"
    "future (after the clock's now); a tail shorter than a record.\n"
    "Then a summary line. Exit status 0 when there is nothing to report, 1 when\n"
    "there is, 2 on a usage error.\n";

const char kMakeHelp[] =
    "usage: bbsfile make DIR --messages M.tsv [--users U.tsv] [--last N] [--force]\n"
    "Writes DIR/DIRMES.SYS (and DIR/INF.SYS) from tab-separated files whose\n"
    "first row names the fields, each once.\n"
    "  messages: index type status number size date bbs route exped to bid title\n"
    "            free datecr datech mustfwd readyfwd (any subset, any order)\n"
    "  users:    index name\n"
    "A row of index 0 is the header record; else its message number is --last N\n"
    "(0 to 2147483647) or the highest message number. Times are seconds since\n"
    "1970, now, 'today 09:30', '-1d 18:00' (days from today), '-1y 10:00'\n"
    "(years), or 'YYYY-MM-DD HH:MM[:SS][+HHMM]' (local time unless the offset is\n"
    "given). Texts are UTF-8 that code page 437 can hold; \\xNN writes a byte,\n"
    "\\\\ a \"\\\". Nothing is written when any row is bad, and an existing\n"
    "DIRMES.SYS or INF.SYS is replaced only with --force.\n";

int usage_error(const std::string& who, const std::string& what) {
  std::fprintf(stderr, "%s: %s\nTry 'bbsfile --help'.\n", who.c_str(), what.c_str());
  return 2;
}

int file_error(const std::string& path, const std::string& why) {
  std::fprintf(stderr, "bbsfile: %s: %s\n", path.c_str(), why.c_str());
  return 1;
}

// A file opened for reading without blocking; only a regular file is read,
// so a directory, FIFO or device is refused at once.
struct InFile {
  int fd = -1;
  int64_t size = 0;
  std::string why;  // the reason it is not open

  explicit InFile(const std::string& path) {
    fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (fd < 0) {
      why = std::strerror(errno);
    } else if (fstat(fd, &st) != 0) {
      why = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
      why = std::strerror(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
      why = "not a regular file";
    } else {
      size = int64_t(st.st_size);
      return;
    }
    close();
  }
  ~InFile() { close(); }
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  bool is_open() const { return fd >= 0; }

  /// Reads up to `n` bytes at `offset`: how many (fewer at the end), or -1.
  int64_t read_at(int64_t offset, char* buf, size_t n) {
    size_t done = 0;
    while (done < n) {
      ssize_t r = pread(fd, buf + done, n - done, off_t(offset) + off_t(done));
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        why = std::strerror(errno);
        return -1;
      }
      if (r == 0) break;
      done += size_t(r);
    }
    return int64_t(done);
  }
};

// The records of a file, a block at a time, from `first` to `end` (or to where
// the file ends, should it shrink); false when a read failed.
template <typename Visit>
bool for_each_record(InFile& in, int64_t record_size, int64_t first, int64_t end, bool backwards, Visit visit) {
  const int64_t per_block = std::max<int64_t>(1, (256 * 1024) / record_size);
  std::vector<char> block(size_t(per_block * record_size));
  for (int64_t done = 0; done < end - first;) {
    int64_t n = std::min(per_block, end - first - done);
    int64_t start = backwards ? end - done - n : first + done;
    int64_t got = in.read_at(start * record_size, block.data(), size_t(n * record_size));
    if (got < 0) return false;
    int64_t whole = got / record_size;
    for (int64_t k = 0; k < whole; ++k) {
      int64_t i = backwards ? start + whole - 1 - k : start + k;
      visit(i, block.data() + (i - start) * record_size, size_t(std::min(record_size, got - (i - start) * record_size)));
    }
    if (whole < n) break;
    done += n;
  }
  return true;
}

size_t display_width(const std::string& utf8) {
  size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// Rows printed as they come: aligned to widths found beforehand, or joined by tabs.
struct TablePrinter {
  bool tsv;
  std::vector<size_t> widths;

  void measure(const std::vector<std::string>& row) {
    if (widths.size() < row.size()) widths.resize(row.size(), 0);
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], display_width(row[c]));
  }
  void print(const std::vector<std::string>& row) const {
    std::string line;
    for (size_t c = 0; c < row.size(); ++c) {
      if (c > 0) line += tsv ? "\t" : "  ";
      line += row[c];
      if (!tsv && c + 1 < row.size() && c < widths.size()) line.append(widths[c] - display_width(row[c]), ' ');
    }
    while (!tsv && !line.empty() && line.back() == ' ') line.pop_back();
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
};

// The notes of a dump; a file of a million bad records must not fill memory.
struct Notes {
  bool to_stderr;
  std::vector<std::string> kept;
  size_t more = 0;
  void add(const std::string& note) {
    if (to_stderr)
      std::fprintf(stderr, "note: %s\n", note.c_str());
    else if (kept.size() < 100)
      kept.push_back(note);
    else
      ++more;
  }
  void print() const {
    for (const std::string& note : kept) std::printf("note: %s\n", note.c_str());
    if (more > 0) std::printf("note: %zu more notes like these\n", more);
  }
};

bool shown_in_table(const MessField& f) {
  return std::strcmp(f.name, "m_datecr") != 0 && std::strcmp(f.name, "m_datech") != 0 &&
         std::strcmp(f.name, "m_mustfwd") != 0 && std::strcmp(f.name, "m_readyfwd") != 0;
}

std::vector<std::string> message_row(int64_t i, const char* rec, bool tsv, Notes* notes) {
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(rec);
  std::vector<std::string> row = {std::to_string(i)};
  for (const MessField& f : kMessFields) {
    if (!tsv && !shown_in_table(f)) continue;
    if (f.number) {
      int32_t v = number_at(raw, f.offset);
      row.push_back((is_time_field(f) && v != 0) ? show_time(v, tsv) : std::to_string(v));
      continue;
    }
    const char* text = rec + f.offset;
    size_t n = strnlen(text, f.width);
    if (notes != nullptr && n == f.width && f.width > 1)
      notes->add("record " + std::to_string(i) + ": " + std::string(f.name + 2) + " has no NUL (" +
                 std::to_string(f.width) + " bytes shown)");
    row.push_back(show_text(std::string_view(text, n)));
  }
  return row;
}

int dump(const std::string& path, bool tsv) {
  InFile in(path);
  if (!in.is_open()) return file_error(path, in.why);
  const int64_t count = in.size / MESS_SIZE;
  TablePrinter table{tsv, {}};
  std::vector<std::string> head = {"index"};
  for (const std::string& name : message_columns()) head.push_back(name);
  if (!tsv) head = {"#", "T", "S", "number", "size", "date", "bbs", "route", "exped", "to", "bid", "title", "free"};
  const int64_t first = tsv ? 0 : 1;  // the table shows the header record above it
  if (!tsv) {
    table.measure(head);
    bool ok = for_each_record(in, MESS_SIZE, first, count, false, [&](int64_t i, const char* rec, size_t) {
      table.measure(message_row(i, rec, false, nullptr));
    });
    if (!ok) return file_error(path, in.why);
    std::printf("%s: %lld records of %lld bytes (%lld bytes)\n", path.c_str(), static_cast<long long>(count),
                static_cast<long long>(MESS_SIZE), static_cast<long long>(in.size));
    if (count > 0) {
      char rec[MESS_SIZE];
      if (in.read_at(0, rec, sizeof rec) != MESS_SIZE) return file_error(path, in.why.empty() ? "shortened" : in.why);
      std::printf("record 0 is the header record: last message number %d\n",
                  number_at(reinterpret_cast<const unsigned char*>(rec), 2));
    }
  }
  Notes notes{tsv, {}, 0};
  table.print(head);
  bool ok = for_each_record(in, MESS_SIZE, first, count, false, [&](int64_t i, const char* rec, size_t) {
    table.print(message_row(i, rec, tsv, &notes));
  });
  if (!ok) return file_error(path, in.why);
  if (in.size % MESS_SIZE != 0) notes.add(std::to_string(in.size % MESS_SIZE) + " bytes after the last whole record");
  if (count == 0) notes.add("no whole record: no header record");
  notes.print();
  return std::fflush(stdout) == 0 ? 0 : file_error("standard output", std::strerror(errno));
}

int users(const std::string& path, bool tsv) {
  InFile in(path);
  if (!in.is_open()) return file_error(path, in.why);
  const int64_t count = (in.size + INF_SIZE - 1) / INF_SIZE;
  TablePrinter table{tsv, {}};
  const std::vector<std::string> head = {"index", "name"};
  auto row = [](int64_t i, const char* rec, size_t size) {
    std::string field;
    if (size > size_t(INF_NAME_OFFSET)) field.assign(rec + INF_NAME_OFFSET, std::min(INF_NAME_SIZE, size - INF_NAME_OFFSET));
    return std::vector<std::string>{std::to_string(i), show_text(field.substr(0, field.find('\0')))};
  };
  // The last record may be short: it is read as far as it goes.
  auto visit_all = [&](auto visit) {
    bool ok = for_each_record(in, INF_SIZE, 0, in.size / INF_SIZE, false, visit);
    if (ok && count > in.size / INF_SIZE) {
      std::vector<char> rec(size_t(INF_SIZE), '\0');
      int64_t got = in.read_at((count - 1) * INF_SIZE, rec.data(), rec.size());
      if (got < 0) return false;
      visit(count - 1, rec.data(), size_t(got));
    }
    return ok;
  };
  if (!tsv) {
    table.measure(head);
    if (!visit_all([&](int64_t i, const char* rec, size_t size) { table.measure(row(i, rec, size)); }))
      return file_error(path, in.why);
    std::printf("%s: %lld bytes\n", path.c_str(), static_cast<long long>(in.size));
  }
  table.print(head);
  if (!visit_all([&](int64_t i, const char* rec, size_t size) { table.print(row(i, rec, size)); }))
    return file_error(path, in.why);
  if (in.size % INF_SIZE != 0)
    std::fprintf(tsv ? stderr : stdout, "note: the last record is short: %lld of %lld bytes\n",
                 static_cast<long long>(in.size % INF_SIZE), static_cast<long long>(INF_SIZE));
  return std::fflush(stdout) == 0 ? 0 : file_error("standard output", std::strerror(errno));
}

// The local day of "YYYY-MM-DD"; false when there is no such date.
bool read_day(const std::string& text, dos::Day& day) {
  int32_t t = 0;
  std::string why;
  if (text.size() != 10 || !read_time(text + " 12:00", std::time(nullptr), t, why)) return false;
  day = dos::local_day(t);
  return true;
}

int check(const std::string& path, const std::optional<std::string>& today_text) {
  dos::Day day;
  const std::time_t now = std::time(nullptr);
  if (today_text && !read_day(*today_text, day))
    return usage_error("bbsfile check", "--today " + *today_text + " is no date (YYYY-MM-DD)");
  if (!today_text) day = dos::local_day(now);
  InFile in(path);
  if (!in.is_open()) return file_error(path, in.why);
  const int64_t count = in.size / MESS_SIZE;

  size_t findings = 0, of_today = 0, listed_run = 0;
  int state = 0;          // 0 before today's run, 1 in it, 2 past the record that ends the scan
  int64_t stop = -1;      // the record that ends the scan
  int32_t highest = 0;
  int64_t highest_at = -1;
  auto finding = [&](const std::string& text) {
    std::printf("%s\n", text.c_str());
    ++findings;
  };
  bool ok = for_each_record(in, MESS_SIZE, 1, count, true, [&](int64_t i, const char* rec, size_t) {
    const unsigned char* raw = reinterpret_cast<const unsigned char*>(rec);
    const int32_t number = number_at(raw, 2);
    const std::time_t date = record_date(raw);
    const std::string where = "record " + std::to_string(i) + " (number " + std::to_string(number) + ", " +
                              show_time(int32_t(date), false) + ")";
    if (highest_at < 0 || number > highest) {
      highest = number;
      highest_at = i;
    }
    if (date > now) finding(where + ": dated in the future");
    bool today = day.holds(date);
    of_today += today;
    if (state == 0 && today) state = 1;
    if (state == 1 && !today) {
      state = 2;
      stop = i;
    }
    if (state == 1) ++listed_run;
    if (state == 2 && today)
      finding(where + ": of today, but behind record " + std::to_string(stop) +
              " of another day, where the listing stops: never listed");
  });
  if (!ok) return file_error(path, in.why);
  if (count > 0) {
    char header[MESS_SIZE];
    if (in.read_at(0, header, sizeof header) != MESS_SIZE) return file_error(path, in.why.empty() ? "shortened" : in.why);
    int32_t last = number_at(reinterpret_cast<const unsigned char*>(header), 2);
    if (highest_at > 0 && last < highest)
      finding("record 0: the header's last message number " + std::to_string(last) +
              " is lower than the highest message number " + std::to_string(highest) + " (record " +
              std::to_string(highest_at) + ")");
  }
  if (in.size % MESS_SIZE != 0)
    finding("the file ends in " + std::to_string(in.size % MESS_SIZE) + " bytes that are no whole record");
  std::printf("%s: %lld records, %zu of the day, %zu in the run the listing shows; %zu %s\n", path.c_str(),
              static_cast<long long>(count), of_today, listed_run, findings, findings == 1 ? "finding" : "findings");
  if (std::fflush(stdout) != 0) return file_error("standard output", std::strerror(errno));
  return findings == 0 ? 0 : 1;
}

bool read_whole(const std::string& path, std::string& bytes, std::string& why) {
  InFile in(path);
  if (!in.is_open()) {
    why = in.why;
    return false;
  }
  bytes.resize(size_t(in.size));
  int64_t got = in.read_at(0, bytes.data(), bytes.size());
  if (got < 0) {
    why = in.why;
    return false;
  }
  bytes.resize(size_t(got));
  return true;
}

// The mode of a new file: 0666 less the umask.
mode_t new_file_mode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writes through a temporary file; without `force` an existing file is never
// replaced, not even one that appears meanwhile (link refuses it).
bool write_file(const std::string& path, const std::string& bytes, bool force, std::string& why) {
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  int error = 0;
  for (size_t done = 0; error == 0 && done < bytes.size();) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) error = w < 0 ? errno : ENOSPC;
    if (w > 0) done += size_t(w);
  }
  if (error == 0 && (fchmod(fd, new_file_mode()) != 0 || fsync(fd) != 0)) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && (force ? rename(temp.c_str(), path.c_str()) : link(temp.c_str(), path.c_str())) != 0)
    error = errno;
  if (error != 0 || !force) unlink(temp.c_str());
  why = error != 0 ? std::strerror(error) : "";
  return error == 0;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

int make(const std::string& dir, const std::string& messages, const std::optional<std::string>& users_tsv,
         std::optional<int32_t> last, bool force) {
  const std::string dirmes_path = dir + "/DIRMES.SYS", inf_path = dir + "/INF.SYS";
  std::string bytes, why, error, dirmes, inf;
  Table table;
  if (!read_whole(messages, bytes, why)) return file_error(messages, why);
  if (!read_tsv(messages, bytes, table, error) || !make_dirmes(table, std::time(nullptr), last, dirmes, error)) {
    std::fprintf(stderr, "bbsfile make: %s%s\n", error.starts_with(messages) ? "" : (messages + ": ").c_str(),
                 error.c_str());
    return 1;
  }
  if (users_tsv) {
    if (!read_whole(*users_tsv, bytes, why)) return file_error(*users_tsv, why);
    if (!read_tsv(*users_tsv, bytes, table, error) || !make_inf(table, inf, error)) {
      std::fprintf(stderr, "bbsfile make: %s%s\n", error.starts_with(*users_tsv) ? "" : (*users_tsv + ": ").c_str(),
                   error.c_str());
      return 1;
    }
  }
  if (!force) {
    for (const std::string* path : {&dirmes_path, users_tsv ? &inf_path : nullptr})
      if (path != nullptr && exists(*path)) return file_error(*path, "exists; use --force to replace it");
  }
  if (!write_file(dirmes_path, dirmes, force, why)) return file_error(dirmes_path, why);
  if (users_tsv && !write_file(inf_path, inf, force, why)) return file_error(inf_path, why);
  return 0;
}

// The command's options and operands, as getopt_long takes them from anywhere
// on the command line.
struct Parsed {
  bool help = false, tsv = false, force = false;
  std::optional<std::string> messages, users, last, today;
  std::vector<std::string> operands;
};

int parse(const std::string& command, int argc, char** argv, Parsed& p) {
  enum { kTsv = 1, kMessages, kUsers, kLast, kForce, kToday };
  std::vector<option> options = {{"help", no_argument, nullptr, 'h'}};
  if (command == "dump" || command == "users") options.push_back({"tsv", no_argument, nullptr, kTsv});
  if (command == "make") {
    options.push_back({"messages", required_argument, nullptr, kMessages});
    options.push_back({"users", required_argument, nullptr, kUsers});
    options.push_back({"last", required_argument, nullptr, kLast});
    options.push_back({"force", no_argument, nullptr, kForce});
  }
  if (command == "check") options.push_back({"today", required_argument, nullptr, kToday});
  options.push_back({nullptr, 0, nullptr, 0});
  const std::string who = "bbsfile " + command;
  opterr = 0;
  optind = 1;
  for (int c; (c = getopt_long(argc, argv, ":h", options.data(), nullptr)) != -1;) {
    switch (c) {
      case 'h': p.help = true; break;
      case kTsv: p.tsv = true; break;
      case kForce: p.force = true; break;
      case kMessages: p.messages = optarg; break;
      case kUsers: p.users = optarg; break;
      case kLast: p.last = optarg; break;
      case kToday: p.today = optarg; break;
      case ':': return usage_error(who, "option '" + std::string(argv[optind - 1]) + "' needs a value");
      default:
        return usage_error(who, "unknown option '" +
                                    (optopt != 0 && optopt < 256 ? std::string("-") + char(optopt)
                                                                 : std::string(argv[optind - 1])) + "'");
    }
  }
  p.operands.assign(argv + optind, argv + argc);
  return 0;
}

// The one operand a command takes.
int one_operand(const std::string& command, const Parsed& p, const char* what) {
  if (p.operands.empty()) return usage_error("bbsfile " + command, std::string("missing ") + what);
  if (p.operands.size() > 1) return usage_error("bbsfile " + command, "extra operand '" + p.operands[1] + "'");
  return 0;
}

int run_command(const std::string& command, int argc, char** argv) {
  const char* help = command == "dump"    ? kDumpHelp
                     : command == "users" ? kUsersHelp
                     : command == "check" ? kCheckHelp
                     : command == "make"  ? kMakeHelp
                                          : nullptr;
  if (help == nullptr) return usage_error("bbsfile", "unknown command '" + command + "'");
  Parsed p;
  if (int status = parse(command, argc, argv, p)) return status;
  if (p.help) return std::fputs(help, stdout), 0;
  if (command == "dump" || command == "users" || command == "check") {
    if (int status = one_operand(command, p, "file")) return status;
    if (command == "check") return check(p.operands[0], p.today);
    return command == "dump" ? dump(p.operands[0], p.tsv) : users(p.operands[0], p.tsv);
  }
  if (int status = one_operand(command, p, "directory")) return status;
  if (!p.messages) return usage_error("bbsfile make", "missing --messages");
  std::optional<int32_t> last;
  if (p.last) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(p.last->c_str(), &end, 10);
    if (p.last->empty() || *end != '\0' || errno != 0 || v < 0 || v > INT32_MAX)
      return usage_error("bbsfile make", "--last " + *p.last + " is no number from 0 to 2147483647");
    last = int32_t(v);
  }
  return make(p.operands[0], *p.messages, p.users, last, p.force);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage_error("bbsfile", "missing command");
  std::string first = argv[1];
  if (first == "--help" || first == "-h") return std::fputs(kHelp, stdout), 0;
  if (first == "--version") return std::printf("bbsfile (quendel-list) %s\n", LIST_VERSION), 0;
  if (first.starts_with("-")) return usage_error("bbsfile", "unknown option '" + first + "'");
  if (first == "help") {
    if (argc < 3) return std::fputs(kHelp, stdout), 0;
    std::string command = argv[2];
    char help_flag[] = "--help";
    char* args[] = {argv[0], help_flag, nullptr};
    return run_command(command, 2, args);
  }
  // The command's own arguments, with the program's name in front for getopt.
  argv[1] = argv[0];
  return run_command(first, argc - 1, argv + 1);
}
