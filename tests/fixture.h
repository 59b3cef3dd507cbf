// Test fixtures: the host BBS's files written byte by byte at their documented
// offsets (independent of the program's own record struct), a fresh temporary
// directory per test, a clock fixed at local noon, and a runner for build/list.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace fixture {

/// One message record's fields; texts are written NUL-padded into their width
/// (a text that fills its width is written without a NUL).
struct Msg {
  char type = 'B';
  char status = 'N';
  int32_t number = 1;
  int32_t size = 100;
  int64_t date = 0;
  std::string route = "ALL";
  std::string exped = "PA0AAA";
  std::string to = "ALL";
  std::string title = "Title";
  std::string free;
};

/// A bulletin of `number` at `date`, titled "Msg `number`".
Msg bulletin(int32_t number, std::time_t date);

/// The 194 bytes of a message record.
std::string record(const Msg& m);
/// A header record of zeros but for its m_number `last`, then the records.
std::string dirmes(int32_t last, const std::vector<Msg>& msgs);
/// An INF.SYS whose records hold the given 18-byte name fields (padded with NUL).
std::string inf(const std::vector<std::string>& names);

/// "Today" fixed for the program: a TZ in which the test's start is 12:00
/// local time, so every time within 11 hours of it is today.
struct Clock {
  std::string tz;        ///< the TZ value to run the program with
  std::time_t noon = 0;  ///< the test's start, 12:00 local time
  std::string key;       ///< today's date key, e.g. "05-May"
  long east = 0;         ///< the TZ's offset east of UTC, in seconds
  std::time_t at(int hours_from_noon) const { return noon + std::time_t(hours_from_noon) * 3600; }
  /// The date key of a time in the clock's TZ.
  std::string key_of(std::time_t t) const;
};
Clock noon_clock();

/// A personal message of today (an hour before the clock's noon) to PA3XYZ, number 9.
Msg mail_of_today(const Clock& c);

/// Who must reach a temporary directory: its owner alone, or every user too
/// (a run as another user), wherever the clone and the build tree lie.
enum class Reach { owner, everyone };

/// A fresh temporary directory, removed with everything in it at the end.
/// One that everyone reaches is mode 0755 below a temporary directory that
/// every user may search, and what write() makes in it is readable by all.
struct TempDir {
  std::string path;
  Reach reach;
  explicit TempDir(Reach reach = Reach::owner);
  ~TempDir();
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  /// Every entry below the directory, as relative paths in sorted order.
  std::vector<std::string> tree() const;
};

/// A private system log: a datagram socket of the test's own. While one
/// lives, every program the test starts logs to it (LIST_LOG_SOCKET in the
/// test's environment names it); with none, the runs log to a name where no
/// socket listens. Either way the suite sends nothing to the machine's log.
class SystemLog {
 public:
  /// One that everyone reaches takes lines from runs as another user too.
  explicit SystemLog(Reach reach = Reach::owner);
  ~SystemLog();
  SystemLog(const SystemLog&) = delete;
  SystemLog& operator=(const SystemLog&) = delete;
  /// The socket's name, as LIST_LOG_SOCKET gives it.
  const std::string& path() const { return path_; }
  /// The lines received since the last call, oldest first, as sent
  /// ("<11>Dec 24 12:00:00 list[42]: call PA3XYZ: ...").
  std::vector<std::string> lines();
  /// The same without the priority, the time and the tag: the text alone.
  std::vector<std::string> texts();

 private:
  TempDir dir_;
  std::string path_;
  std::string before_;  ///< the LIST_LOG_SOCKET this one stands in for
  int fd_ = -1;
};

struct Result {
  std::string out;  ///< standard output, byte for byte
  std::string err;  ///< standard error
  int status = -1;  ///< exit status, or -1 when it did not exit normally
};

/// Runs `binary` with `args` in `dir`, with TZ set to `tz`; `in_child` runs
/// in the child process before the program starts.
Result run_program(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
                   const std::string& tz, void (*in_child)() = nullptr);

/// The words of LIST_EMULATOR, the command that runs the built programs of a
/// build for another machine ("qemu-arm-static -L /usr/arm-linux-gnueabihf");
/// none where they run natively.
std::vector<std::string> emulator();
/// True when the built programs run under an emulator: their memory and their
/// system calls are then the emulator's too.
bool emulated();
/// Replaces this (child) process with `binary` run with `args`, a program of
/// this build through the emulator where there is one (the machine's own
/// tools, such as /usr/bin/env, natively); exits 127 when that fails.
[[noreturn]] void exec_program(const std::string& binary, const std::vector<std::string>& args);

/// True when the runs of list go through a checker (LIST_WRAPPER, such as
/// valgrind), or the program is not the plain static one: then its memory,
/// its reads and its system calls are not the program's own.
bool under_checker();

/// Runs build/list (or the copy `binary` of it) with `args` in `dir`, with
/// TZ set to `tz`; `in_child` runs in the child process before the program starts.
Result run_list(const std::string& dir, const std::vector<std::string>& args, const std::string& tz,
                void (*in_child)() = nullptr, const std::string& binary = LIST_BINARY);

/// A copy of the program `binary` in `dir`, mode 0755: one that a run as
/// another user can execute when the build tree is out of that user's reach.
std::string copy_program(const std::string& binary, const TempDir& dir);

/// A file of the source tree, by its path from the clone's root ("README.md").
std::string source_file(const std::string& name);

/// Text as the program writes it to its DOS console: each LF as CR LF.
std::string dos_text(const std::string& text);

/// An error message with `text` as the program writes it.
std::string error(const std::string& text);

/// The table's columns as the README and list.1 show them, Rec# first: their
/// widths, written out here apart from the program's own table.
inline constexpr size_t kWidths[] = {6, 4, 5, 6, 6, 6, 6, 33};
enum Col { kRecCol, kTsldCol, kBytesCol, kAanCol, kBbsCol, kVanCol, kDatumCol, kTitleCol };

/// The texts of the listing in a language of HEADINGS:, as the README and
/// list.1 show them, written out here apart from the program's own table.
struct Language {
  const char* value;        ///< HEADINGS:'s value
  const char* headings[8];  ///< the columns' headings, Rec# first
  const char* found;        ///< the count line: "\r\n" found N groups M "\r\n"
  const char* groups;
  const char* none;  ///< the closing line of no messages: none NAME none_groups M "\r\n"
  const char* none_groups;
};
inline const Language kLanguages[] = {
    {"NL",
     {"Rec#", "TSLD", "Bytes", "Aan", "BBS", "Van", "Datum", "OnderWerp"},
     "Gevonden berichten: ",
     "   Geselecteerde LC-groepen: ",
     "- Er zijn geen berichten voor U ",
     ".  Geselecteerde LC-groepen: "},
    {"EN",
     {"Rec#", "TSLD", "Bytes", "To", "BBS", "From", "Date", "Subject"},
     "Messages found: ",
     "   Selected LC groups: ",
     "- There are no messages for you ",
     ".  Selected LC groups: "},
};
/// The default, without a HEADINGS: line.
inline const Language& kDutch = kLanguages[0];

/// `text` filled with blanks to the width of column `col`, then the column's line.
inline std::string cell(const std::string& text, Col col) {
  return text + std::string(kWidths[col] - std::min(kWidths[col], text.size()), ' ') + "\xB3";
}
/// The heading line, without its line end.
inline std::string heading_line(const Language& l = kDutch) {
  std::string line;
  for (int col = kRecCol; col < kTitleCol; ++col) line += cell(l.headings[col], Col(col));
  return line + l.headings[kTitleCol];
}

/// The list head as the program spells it (before the console's LF to CR LF),
/// with `lc` as the text of the LC line after "LC: ".
std::string head(const std::string& lc, const Language& l = kDutch);
/// One row for a message of today, as the program spells it.
std::string row(const Msg& m, const std::string& key);
/// The closing line when `found` rows were listed, or with `name` when none.
std::string closing(int found, int groups, const std::string& name = "", const Language& l = kDutch);

/// The standard setting of one end-to-end test: LIST.CFG with the list
/// directory LISTS and the system directory BBS, an INF.SYS, and the clock.
struct Bbs {
  TempDir dir;
  Clock clock = noon_clock();
  explicit Bbs(Reach reach = Reach::owner);
  void messages(int32_t last, const std::vector<Msg>& msgs) const;
  Result run(const std::string& call = "PA3XYZ-1", const std::string& flags = "0",
             const std::string& index = "0") const;
};

/// A program run under strace, for the tests that fail or hold its system
/// calls. A fault picks its call by the file the call touches (`paths`, as
/// strace's -P: only calls on those files are traced, counted and injected)
/// and by what it does (its name in `calls`); where one of several such calls
/// is meant, its number is taken from a traced run, never written down.
namespace strace {

/// The name on this machine of the system call named `amd64_name` on amd64,
/// the name the tests give every call: Options and the log readers below
/// take those and mean this machine's.
std::string call(const std::string& amd64_name);

/// True when strace is installed and traces (not under an emulator), and the
/// program is the plain static one (a checker's or a dynamic loader's own
/// calls would be failed too).
bool usable();

struct Options {
  std::vector<std::string> paths = {};    ///< -P: the files whose calls are traced, as the program names them
  std::string calls = {};                 ///< -e trace=: the calls traced, by name
  std::vector<std::string> injects = {};  ///< -e inject=: the faults, each CALL:WHAT[:when=N]
  std::string log = "/dev/null";          ///< -o: where the calls are written, one a line
  int seconds = 60;                       ///< the time limit of a run: a hang fails, it never stalls
};

/// Runs `binary` with `args` in `dir` under strace, with TZ set to `tz`,
/// within the time limit; `out` and `err` are its standard output and error
/// (with strace's own words, should it have any), `status` its exit status
/// (-1 when killed).
Result run(const std::string& dir, const std::string& tz, const Options& o, const std::string& binary,
           const std::vector<std::string>& args);

/// Starts `binary` with `args` in `dir` under strace and returns at once;
/// its standard output goes to the file `out`. End it with finish.
pid_t start(const std::string& dir, const std::string& tz, const Options& o, const std::string& binary,
            const std::vector<std::string>& args, const std::string& out);

/// As start, with the open descriptor `out` as its standard output.
pid_t start(const std::string& dir, const std::string& tz, const Options& o, const std::string& binary,
            const std::vector<std::string>& args, int out);

/// Waits for a run that start began: its exit status, or -1 (and a failure)
/// when it was killed, as it is with strace after `seconds`.
int finish(pid_t pid, int seconds = Options{}.seconds);

/// Waits until strace's `log` shows the program entering its `n`-th call
/// `call` (strace writes a call's name as it enters it, before a delay that
/// holds it): the handshake with a held call. False after `seconds`.
bool wait_for_entry(const std::string& log, const std::string& call, int n = 1, int seconds = 20);

/// The 1-based number, among the calls `call` of a strace log, of the first
/// (or the last) whose line holds `needle`; 0 when none does.
int nth_call(const std::string& log, const std::string& call, const std::string& needle, bool last = false);

/// The number of calls `call` in a strace log.
int count_calls(const std::string& log, const std::string& call);

}  // namespace strace

}  // namespace fixture
