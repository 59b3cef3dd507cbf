/*
 * Writes the binary files a message-listing program reads, runs that program as a child process,
 * and spells out the listing text a test expects back. Bbs joins the parts: its constructor fills
 * a TempDir, messages() adds the message file, and run() passes the directory and the clock's TZ
 * through run_list, run_program and exec_program to execvp. The emulator, the wrapper and the log
 * socket are settings in the environment, which the children inherit. In the strace part, spawn
 * begins a run and finish reaps it, while the log readers count calls in the file strace writes.
 */
#include "fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace fixture {

namespace {

// Stores the low 32 bits, lowest byte first, whatever the host's byte order: 300 (0x12C) becomes
// 2C 01 00 00. The cast wraps, so -1 becomes four FF bytes, and a 64-bit date loses its upper
// half.
void put_number(std::string& rec, size_t offset, int64_t value) {
  uint32_t v = uint32_t(value);
  for (int i = 0; i < 4; ++i) rec[offset + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

void put_text(std::string& rec, size_t offset, size_t width, const std::string& text) {
  if (text.size() > width) throw std::invalid_argument("text too long for its field: " + text);
  // As many bytes go in as come out, so the record keeps its length and later offsets stay put.
  // The rest of the field keeps the NULs that record() filled it with.
  rec.replace(offset, text.size(), text);
}

}  // namespace

std::string record(const Msg& m) {
  // The fields below adjoin without gaps, each offset being the one before plus its width (14 + 7
  // = 21, 21 + 41 = 62). The last ends at 150 + 16 = 166, and bytes 166 to 193 stay zero.
  std::string rec(194, '\0');
  rec[0] = m.type;
  rec[1] = m.status;
  put_number(rec, 2, m.number);
  put_number(rec, 6, m.size);
  put_number(rec, 10, m.date);
  put_text(rec, 14, 7, "PI8BBS");
  put_text(rec, 21, 41, m.route);
  put_text(rec, 62, 7, m.exped);
  put_text(rec, 69, 7, m.to);
  put_text(rec, 76, 13, "123_PI8BBS");
  put_text(rec, 89, 61, m.title);
  put_text(rec, 150, 16, m.free);
  return rec;
}

Msg bulletin(int32_t number, std::time_t date) {
  Msg m;
  m.number = number;
  m.date = date;
  m.title = "Msg " + std::to_string(number);
  return m;
}

Msg mail_of_today(const Clock& c) {
  Msg m;
  m.type = 'P';
  m.number = 9;
  m.to = "PA3XYZ";
  m.date = c.at(-1);
  return m;
}

std::string dirmes(int32_t last, const std::vector<Msg>& msgs) {
  std::string bytes(194, '\0');  // the header record: only its message number is set
  // `last` is written as given and not compared with `msgs`, so the header may disagree with the
  // records that follow. Record i, counted from 0, starts at byte 194 * (i + 1).
  put_number(bytes, 2, last);
  for (const Msg& m : msgs) bytes += record(m);
  return bytes;
}

std::string inf(const std::vector<std::string>& names) {
  std::string bytes;
  for (const std::string& name : names) {
    // The filler is not NUL, so bytes next to the name field show up if a reader strays outside
    // it.
    std::string rec(360, 'x');
    // Clears bytes 139 to 156 first, so a short name ends in NULs and not in filler. A name must
    // fit in these 18 bytes: its length is not checked here.
    rec.replace(139, 18, std::string(18, '\0'));
    rec.replace(139, name.size(), name);
    bytes += rec;
  }
  return bytes;
}

Clock noon_clock() {
  Clock c;
  c.noon = std::time(nullptr);
  // A start at 13:53:20 UTC is 50000 seconds into the day, so east is -6800 and the zone becomes
  // "LST+01:53:20". The offset stays between -43199 and 43200 seconds.
  long east = 43200 - long(c.noon % 86400);  // local = UTC + east puts the start at 12:00
  long west = -east;                         // POSIX TZ offsets count westwards
  char tz[64];
  long a = west < 0 ? -west : west;
  // The sign is printed apart from the digits, because an offset of less than an hour has 00 for
  // its hours and could not carry a minus there.
  std::snprintf(tz, sizeof tz, "LST%c%02ld:%02ld:%02ld", west < 0 ? '-' : '+', a / 3600, a / 60 % 60, a % 60);
  c.tz = tz;
  c.east = east;
  // key_of adds `east`, so that field must be set before this call.
  c.key = c.key_of(c.noon);
  return c;
}

std::string Clock::key_of(std::time_t t) const {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Shifting the time by the offset and splitting it as UTC gives the clock's local date without
  // touching this process's own TZ. The month names come from the table above, so the locale has
  // no influence either.
  std::time_t local = t + east;
  struct tm tm;
  gmtime_r(&local, &tm);
  char key[16];
  std::snprintf(key, sizeof key, "%02d-%s", tm.tm_mday, months[tm.tm_mon]);
  return key;
}

namespace {

// True when every user may search each directory from / down to `dir`.
bool everyone_searches(const fs::path& dir) {
  // An error from absolute() keeps the loop from running, and the answer is then false.
  std::error_code ec;
  fs::path at = fs::absolute(dir, ec);
  for (; !ec; at = at.parent_path()) {
    struct stat st;
    if (stat(at.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH) == 0) return false;
    // The root is its own parent, which ends the climb: every directory on the way has passed the
    // check by then.
    if (at == at.parent_path()) return true;
  }
  return false;
}

// Where a temporary directory of the test's own goes: the machine's one, or,
// for every user to reach and where TMPDIR names one that not all may search, /tmp.
fs::path temporary_base(Reach reach) {
  fs::path base = fs::temp_directory_path();
  if (reach == Reach::owner || everyone_searches(base)) return base;
  if (everyone_searches("/tmp")) return "/tmp";
  throw std::runtime_error("no temporary directory that every user may search: " + base.string() + " nor /tmp");
}

}  // namespace

TempDir::TempDir(Reach reach) : reach(reach) {
  // mkdtemp replaces the six X's in place, so it needs a writable string, and the final name is
  // known only after the call.
  std::string templ = (temporary_base(reach) / "list-test-XXXXXX").string();
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path = templ;
  // mkdtemp makes the directory for its owner alone. chmod opens it to the others and, unlike a
  // mode given at creation, is not narrowed by the umask.
  if (reach == Reach::everyone && chmod(path.c_str(), 0755) != 0) throw std::runtime_error("cannot chmod " + path);
}

TempDir::~TempDir() {
  // Failures are collected here and ignored, since an exception that leaves a destructor ends the
  // process. Symlinks are skipped below because changing permissions through one would change its
  // target, which may lie outside this directory.
  std::error_code ec;
  // Restore write bits that a test took away, so everything can be removed.
  for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  // The iterator yields only what is below the directory, so the directory itself gets its bits
  // back separately, before the removal needs them.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path, ec);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  fs::path p = fs::path(path) / name;
  // The folders made here, outermost last; for everyone, whatever the umask.
  std::vector<fs::path> made;
  // Must run before create_directories, after which no folder would be missing and nothing would
  // be recorded. Folders that already exist are not listed and so keep their modes.
  for (fs::path d = p.parent_path(); !fs::exists(d); d = d.parent_path()) made.push_back(d);
  fs::create_directories(p.parent_path());
  {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    if (!f) throw std::runtime_error("cannot write " + p.string());
  }
  if (reach == Reach::owner) return;
  for (const fs::path& d : made) fs::permissions(d, fs::perms(0755));
  fs::permissions(p, fs::perms(0644));
}

std::string TempDir::read(const std::string& name) const {
  // A file that cannot be opened reads as an empty string, just like an empty file; exists() tells
  // the two apart.
  std::ifstream f(fs::path(path) / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool TempDir::exists(const std::string& name) const {
  std::error_code ec;
  // The link itself is examined and not its target, so a dangling symlink counts as existing.
  return fs::symlink_status(fs::path(path) / name, ec).type() != fs::file_type::not_found;
}

std::vector<std::string> TempDir::tree() const {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(path)) names.push_back(fs::relative(e.path(), path).string());
  std::sort(names.begin(), names.end());
  return names;
}

namespace {

// Before any test runs, the programs' log socket is a name in a directory of
// this process's own where nothing listens: a line sent there is lost, not
// written into the machine's log.
struct NoSystemLog {
  TempDir dir;
  // setenv copies the value, so the temporary string may go away at once. The directory member is
  // built before this body runs.
  NoSystemLog() { setenv("LIST_LOG_SOCKET", (dir / "no-log").c_str(), 1); }
};
// A namespace-scope object: its constructor runs during static initialisation, and its directory
// is removed when the process exits normally.
const NoSystemLog no_system_log;

}  // namespace

SystemLog::SystemLog(Reach reach) : dir_(reach) {
  path_ = dir_ / "log";
  struct sockaddr_un at = {};
  at.sun_family = AF_UNIX;
  // The comparison is >= and not > to leave room for the terminating NUL that strcpy writes below.
  if (path_.size() >= sizeof at.sun_path) throw std::runtime_error("log socket name too long: " + path_);
  std::strcpy(at.sun_path, path_.c_str());
  fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0)
    throw std::runtime_error("cannot bind the log socket " + path_);
  // Sending to a Unix socket takes write permission on its file, which the umask usually denies to
  // other users.
  if (reach == Reach::everyone && chmod(path_.c_str(), 0666) != 0)
    throw std::runtime_error("cannot chmod the log socket " + path_);
  const char* before = std::getenv("LIST_LOG_SOCKET");
  before_ = before != nullptr ? before : "";
  // Comes last, so a constructor that throws leaves the environment as it was.
  setenv("LIST_LOG_SOCKET", path_.c_str(), 1);
}

SystemLog::~SystemLog() {
  // Puts back what the constructor found, so nested logs must end in the reverse order of their
  // creation. The socket's file goes afterwards, with the dir_ member.
  setenv("LIST_LOG_SOCKET", before_.c_str(), 1);
  close(fd_);
}

std::vector<std::string> SystemLog::lines() {
  std::vector<std::string> received;
  char buf[4096];
  // One recv takes one datagram, hence one line, and an empty datagram gives an empty line. An
  // empty queue makes the call fail at once instead of waiting, which ends the loop. A line beyond
  // 4096 bytes is cut.
  for (ssize_t n; (n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT)) >= 0;) received.emplace_back(buf, size_t(n));
  return received;
}

std::vector<std::string> SystemLog::texts() {
  std::vector<std::string> texts;
  // This drains the same queue as lines(), so whichever of the two is called first leaves nothing
  // for the other.
  for (std::string line : lines()) {
    // "<PRI>Mmm dd hh:mm:ss TAG[PID]: TEXT": the text starts after the first ": " past the time.
    size_t tag = line.find(' ', line.find(':'));
    // In "<11>Dec 24 12:00:00 list[42]: call PA3XYZ: ..." the first colon is at 13, the blank
    // after the time at 19 and the ": " after the tag at 28, so the text starts at 30. The later
    // ": " belongs to the text. A line without any ": " is kept whole.
    size_t text = line.find(": ", tag == std::string::npos ? 0 : tag);
    texts.push_back(text == std::string::npos ? line : line.substr(text + 2));
  }
  return texts;
}

std::vector<std::string> emulator() {
  const char* setting = std::getenv("LIST_EMULATOR");
  std::vector<std::string> words;
  std::istringstream in(setting != nullptr ? setting : "");
  // Words are split at white space alone; quotes have no meaning, so no word can contain a blank.
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

bool emulated() { return !emulator().empty(); }

// The copies copy_program made: programs of this build too, wherever they lie.
static std::set<std::string>& program_copies() {
  static std::set<std::string> copies;
  return copies;
}

void exec_program(const std::string& binary, const std::vector<std::string>& args) {
  // rfind with position 0 tests for a prefix. The slash in it keeps out a sibling directory whose
  // name merely begins the same. A copy is recognised by its exact string, so it must be run under
  // the name copy_program returned.
  const bool built_here = binary.rfind(LIST_BUILD_DIR "/", 0) == 0 || program_copies().count(binary) != 0;
  std::vector<std::string> words = built_here ? emulator() : std::vector<std::string>{};
  words.push_back(binary);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of `words`, which must not change from here on.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  execvp(argv[0], argv.data());  // the emulator by its name, found on PATH
  // _exit skips the exit handlers and static destructors inherited from the test process. One of
  // those would remove the log directory that the parent still uses.
  _exit(127);
}

Result run_program(const std::string& binary, const std::string& dir, const std::vector<std::string>& args,
                   const std::string& tz, void (*in_child)()) {
  int pipefd[2];
  if (pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
  // Standard error goes to a file and not to a second pipe: the parent drains only standard
  // output, and a child blocked on a full error pipe would hang both.
  FILE* err = std::tmpfile();
  if (err == nullptr) throw std::runtime_error("tmpfile failed");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 1);
    dup2(fileno(err), 2);
    close(pipefd[0]);
    close(pipefd[1]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TZ", tz.c_str(), 1);
    // Runs last before the exec, with the output, the directory and TZ already in place.
    if (in_child != nullptr) in_child();
    exec_program(binary, args);
  }
  // While the parent holds this end open, the read loop below never sees the end of the output.
  close(pipefd[1]);
  Result r;
  char buf[65536];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) r.out.append(buf, size_t(n));
  close(pipefd[0]);
  int status = 0;
  // Waiting comes after the reading, since a child with more output than the pipe holds could not
  // end until someone reads it.
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // The child wrote through a duplicate of this descriptor, which shares its file offset, so the
  // offset now stands at the end of the text.
  std::rewind(err);
  while ((n = ssize_t(std::fread(buf, 1, sizeof buf, err))) > 0) r.err.append(buf, size_t(n));
  std::fclose(err);
  return r;
}

bool under_checker() {
  const char* wrapper = std::getenv("LIST_WRAPPER");
  return (wrapper != nullptr && *wrapper != '\0') || !LIST_STATIC_BUILD;
}

Result run_list(const std::string& dir, const std::vector<std::string>& args, const std::string& tz, void (*in_child)(),
                const std::string& binary) {
  // LIST_WRAPPER runs the program under a checker such as valgrind, which
  // reports with exit status 99.
  const char* wrapper = std::getenv("LIST_WRAPPER");
  Result r;
  if (wrapper != nullptr && *wrapper != '\0') {
    std::vector<std::string> wrapped;
    std::istringstream words(wrapper);
    for (std::string w; words >> w;) wrapped.push_back(w);
    // The wrapper's first word becomes the program, and its other words come before the binary:
    // "valgrind -q" runs valgrind with -q, the binary, then `args`.
    std::string checker = wrapped.front();
    wrapped.erase(wrapped.begin());
    wrapped.push_back(binary);
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    r = run_program(checker, dir, wrapped, tz, in_child);
  } else {
    r = run_program(binary, dir, args, tz, in_child);
  }
  // The program writes nothing to standard error: what is there is a checker's report.
  EXPECT_EQ(r.err, "") << "list " << (args.empty() ? "" : args[0]);
  return r;
}

std::string copy_program(const std::string& binary, const TempDir& dir) {
  const std::string copy = dir / fs::path(binary).filename().string();
  fs::copy_file(binary, copy);
  fs::permissions(copy, fs::perms(0755));
  // Without this entry exec_program would take the copy for one of the machine's own tools and run
  // it without the emulator.
  program_copies().insert(copy);
  return copy;
}

std::string source_file(const std::string& name) {
  // Two steps up from tests/fixture.cpp lead to the root of the source tree. If the compiler was
  // given a relative path, the result depends on the current directory.
  const fs::path path = fs::path(__FILE__).parent_path().parent_path() / name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string dos_text(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Each LF gets a CR whatever stands before it, so text that already holds CR LF comes out as
    // CR CR LF.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string head(const std::string& lc, const Language& l) {
  // The rules: a run of 0xC4 as wide as each column, joined by 0xC2 above the headings and 0xC5 below.
  std::string top, middle;
  for (size_t width : kWidths) {
    // `top` is empty only at the first column, so the joints stand between columns and not at the
    // edges.
    if (!top.empty()) top += "\xC2", middle += "\xC5";
    top += std::string(width, '\xC4');
    middle += std::string(width, '\xC4');
  }
  return "\r\nLC: " + lc + "\r\n" + top + "\r\n" + heading_line(l) + "\r\n" + middle + "\r\n";
}

std::string row(const Msg& m, const std::string& key) {
  std::string route = m.route;
  size_t stop = route.find('.');
  // Only a dot among the first eight characters cuts the route: "PI8ABC.NLD" has it at 6 and
  // becomes "PI8ABC". Otherwise the route stays whole, and cell() pads a text but does not shorten
  // it.
  if (stop != std::string::npos && stop < 8) route.resize(stop);
  const std::string marks = {m.type, m.status, ' ', m.free.empty() ? ' ' : 'D'};
  // The casts print numbers as unsigned, so -1 appears as 4294967295. Going through c_str() ends a
  // text at its first NUL.
  return cell(std::to_string(uint32_t(m.number)), kRecCol) + cell(marks, kTsldCol) +
         cell(std::to_string(uint32_t(m.size)), kBytesCol) + cell(m.to.c_str(), kAanCol) +
         cell(route.c_str(), kBbsCol) + cell(m.exped.c_str(), kVanCol) + cell(key, kDatumCol) +
         std::string(m.title.c_str()).substr(0, kWidths[kTitleCol]) + "\r\n";
}

std::string error(const std::string& text) {
  // The CR LF pairs below pass through dos_text too and reach the console as CR CR LF. The literal
  // is split after \xFE because the E of "Error" is a hex digit and would be read as part of the
  // escape.
  return dos_text(
      "\r\n \xFE"
      "Error: " +
      text + "\r\n");
}

std::string closing(int found, int groups, const std::string& name, const Language& l) {
  const std::string m = std::to_string(groups) + "\r\n";
  // In Dutch, 3 found in 2 groups gives "Gevonden berichten: 3   Geselecteerde LC-groepen: 2"
  // after an empty CR LF. With 0 found that leading CR LF is absent, and `name` appears in the
  // line.
  return found == 0 ? l.none + name + l.none_groups + m : "\r\n" + (l.found + std::to_string(found)) + l.groups + m;
}

Bbs::Bbs(Reach reach) : dir(reach) {
  // The message file is not made here: a test calls messages() before run() when it needs one.
  dir.write("LIST.CFG", "LISTDIR: LISTS\r\nSYSTEMDIR: BBS\r\n");
  dir.write("BBS/INF.SYS", inf({"Jan de Vries", "Piet"}));
}

void Bbs::messages(int32_t last, const std::vector<Msg>& msgs) const {
  dir.write("BBS/DIRMES.SYS", dirmes(last, msgs));
}

Result Bbs::run(const std::string& call, const std::string& flags, const std::string& index) const {
  return run_list(dir.path, {call, "x", flags, index}, clock.tz);
}

namespace strace {

std::string call(const std::string& amd64_name) {
  // With a 64-bit off_t and time_t, glibc on 32-bit x86 and ARM measures a
  // file with statx and seeks with _llseek; their owners take 32-bit calls.
  static const std::pair<const char*, const char*> kOwnNames[] = {
#if defined(__i386__)
    {"newfstatat", "statx"},
    {"lseek", "_llseek"},
    {"fadvise64", "fadvise64_64"},
    {"fchown", "fchown32"},
#elif defined(__arm__)
    {"newfstatat", "statx"},
    {"lseek", "_llseek"},
    {"fadvise64", "arm_fadvise64_64"},
    {"fchown", "fchown32"},
#endif
    {"", ""}
  };
  // The blank last entry keeps the table from being empty on machines that need no other names. A
  // name not listed is returned unchanged.
  for (const auto& [amd64, own] : kOwnNames)
    if (amd64_name == amd64) return own;
  return amd64_name;
}

namespace {

const char* const kStrace = "/usr/bin/strace";

// A list of calls (a,b,c) in this machine's names.
std::string own_calls(const std::string& calls) {
  std::string named;
  std::istringstream in(calls);
  for (std::string c; std::getline(in, c, ',');) named += (named.empty() ? "" : ",") + call(c);
  return named;
}

// An inject (CALL:WHAT) with its call in this machine's name.
std::string own_inject(const std::string& inject) {
  // Only the first colon separates the call: on ARM "lseek:error=EIO:when=2" becomes
  // "_llseek:error=EIO:when=2".
  const size_t colon = inject.find(':');
  return call(inject.substr(0, colon)) + (colon == std::string::npos ? "" : inject.substr(colon));
}

std::vector<std::string> arguments(const Options& o, const std::string& binary, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-f", "-qqq", "-o", o.log};
  for (const std::string& path : o.paths) all.insert(all.end(), {"-P", path});
  if (!o.calls.empty()) all.insert(all.end(), {"-e", "trace=" + own_calls(o.calls)});
  for (const std::string& inject : o.injects) all.insert(all.end(), {"-e", "inject=" + own_inject(inject)});
  // Ends strace's own options, so nothing after it is taken for one of them.
  all.push_back("--");
  all.push_back(binary);
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

// Where the call's name stands on a line of strace -f: after the pid.
bool is_call_line(const std::string& line, const std::string& amd64_call) {
  // The bracket rules out longer names that start the same, and the blank or line start before it
  // rules out endings, such as "stat(" within "fstat(". A "<... read resumed>" line has no bracket
  // after the name, so an interrupted call counts once.
  size_t at = line.find(call(amd64_call) + "(");
  return at != std::string::npos && (at == 0 || line[at - 1] == ' ');
}

}  // namespace

bool usable() { return access(kStrace, X_OK) == 0 && !under_checker() && !emulated(); }

namespace {

// Starts strace in a process group of its own, which a time limit ends whole;
// `set_out` gives the child its standard output.
template <typename SetOut>
pid_t spawn(const std::string& dir, const std::string& tz, const Options& o, const std::string& binary,
            const std::vector<std::string>& args, SetOut set_out) {
  // A log should be given by its absolute path: the old one is removed from the caller's
  // directory, while strace opens the new one after the chdir to `dir`.
  std::vector<std::string> all = arguments(o, binary, args);
  all.insert(all.begin(), kStrace);
  // An earlier run's log would answer a wait for this one's calls.
  if (o.log != "/dev/null") fs::remove(o.log);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    // Runs before the chdir, so a relative output name is resolved in the caller's directory.
    set_out();
    if (chdir(dir.c_str()) != 0) _exit(126);
    setenv("TZ", tz.c_str(), 1);
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(kStrace, argv.data());
    _exit(127);
  }
  setpgid(pid, pid);  // as the child does: whichever comes first
  return pid;
}

}  // namespace

pid_t start(const std::string& dir, const std::string& tz, const Options& o, const std::string& binary,
            const std::vector<std::string>& args, const std::string& out) {
  return spawn(dir, tz, o, binary, args, [&out] {
    int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // The duplicate does not inherit close-on-exec, so descriptor 1 survives the exec while `fd`
    // itself is closed by it.
    dup2(fd, 1);
  });
}

pid_t start(const std::string& dir, const std::string& tz, const Options& o, const std::string& binary,
            const std::vector<std::string>& args, int out) {
  return spawn(dir, tz, o, binary, args, [out] { dup2(out, 1); });
}

int finish(pid_t pid, int seconds) {
  // The run's end is waited for as it comes: its pidfd turns readable.
  const int ended = int(syscall(SYS_pidfd_open, pid, 0));
  pollfd p = {ended, POLLIN, 0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int ready = 0;
  while (ended >= 0 && ready == 0 && std::chrono::steady_clock::now() < until) {
    ready = poll(
        &p, 1,
        int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count()));
    // A signal that interrupts the poll is no result: zero sends the loop round again with the
    // time that remains.
    if (ready < 0 && errno == EINTR) ready = 0;
  }
  if (ended >= 0) close(ended);
  int status = 0;
  if (ended < 0) {  // no pidfds here (an old kernel): the test's own time limit bounds the wait
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  if (ready <= 0) {
    ADD_FAILURE() << "the traced run did not end within " << seconds << " s: killed";
    // The negative number addresses the whole process group that spawn set up, so the traced
    // program ends along with strace. The waitpid after it reaps strace.
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Result run(const std::string& dir, const std::string& tz, const Options& o, const std::string& binary,
           const std::vector<std::string>& args) {
  // Both files lie in the run's own directory while the program runs, and are removed below once
  // read.
  const std::string out = dir + "/.strace-out", err = dir + "/.strace-err";
  Result r;
  r.status = finish(spawn(dir, tz, o, binary, args,
                          [&out, &err] {
                            dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), 1);
                            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644), 2);
                          }),
                    o.seconds);
  for (auto [file, text] : {std::pair{&out, &r.out}, std::pair{&err, &r.err}}) {
    std::ifstream f(*file, std::ios::binary);
    text->assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    fs::remove(*file);
  }
  return r;
}

bool wait_for_entry(const std::string& log, const std::string& call, int n, int seconds) {
  // Each line strace writes wakes the wait: a change in the log's directory.
  const int changes = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  // The watch is in place before the log is first counted, so a line written between a count and
  // the poll still wakes it. `log` needs a directory part, since that is what is watched.
  if (changes < 0 || inotify_add_watch(changes, fs::path(log).parent_path().c_str(), IN_CREATE | IN_MODIFY) < 0)
    throw std::runtime_error("cannot watch the directory of " + log);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  bool reached = false;
  while (!(reached = count_calls(log, call) >= n) && std::chrono::steady_clock::now() < until) {
    pollfd p = {changes, POLLIN, 0};
    poll(&p, 1,
         int(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count()));
    char drained[4096];
    // Takes every pending event, until the non-blocking read fails; leftovers would make the next
    // poll return at once.
    while (read(changes, drained, sizeof drained) > 0) {
    }
  }
  close(changes);
  return reached;
}

int nth_call(const std::string& log, const std::string& call, const std::string& needle, bool last) {
  std::ifstream in(log);
  int n = 0, found = 0;
  for (std::string line; std::getline(in, line);) {
    if (!is_call_line(line, call)) continue;
    // Counts calls whether or not they hold the needle, so the result is a position among all of
    // them. If only the second and third of three lines match, the answer is 2, or 3 with `last`.
    ++n;
    if (line.find(needle) != std::string::npos && (found == 0 || last)) found = n;
  }
  return found;
}

int count_calls(const std::string& log, const std::string& call) {
  // A log that does not exist yet gives 0, so wait_for_entry can begin before strace has created
  // it.
  std::ifstream in(log);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += is_call_line(line, call);
  return n;
}

}  // namespace strace

}  // namespace fixture
