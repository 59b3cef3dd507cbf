#include "dos/clock.h"
#include "dos/console.h"
#include "dos/file_io.h"
#include "dos/paths.h"
#include "dos/replace.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "dos/cp437.h"
#include "fixture.h"
#include "helpers.h"

namespace fs = std::filesystem;
using fixture::TempDir;

namespace {

// Runs the test body with TZ set, restoring it afterwards.
struct ScopedTz {
  std::string old;
  bool had;
  explicit ScopedTz(const char* tz) : had(std::getenv("TZ") != nullptr) {
    if (had) old = std::getenv("TZ");
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (had) setenv("TZ", old.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
};

// Runs the test body in a directory, returning to the old one afterwards.
struct ScopedCwd {
  // Initialised before the constructor's body runs, so it holds the directory from before the
  // move. Declare a ScopedCwd after its TempDir: destruction runs in reverse, so the process has
  // left the directory by the time the TempDir goes.
  fs::path old = fs::current_path();
  explicit ScopedCwd(const std::string& dir) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(old); }
};

// Returns the pieces as read_line gives them, each with its LF where it has one. The loop stops at
// the first status that is not ok, whatever its kind, so tests that care why reading stopped ask
// the reader themselves.
std::vector<std::string> lines_of(const std::string& dir, const std::string& name) {
  ScopedCwd cwd(dir);
  dos::TextReader in;
  EXPECT_TRUE(in.open(name).ok());
  std::vector<std::string> lines;
  std::string_view line;
  while (in.read_line(line).ok()) lines.emplace_back(line);
  return lines;
}

// Drops whatever host_path returns and gives only the name it produced, so paths to things that do
// not exist can be compared too.
std::string mapped(std::string_view dos_path) {
  std::string host;
  dos::host_path(dos_path, host);
  return host;
}

// What a reader found at a DOS path, as a rewrite is given it.
dos::FileId read_id(std::string_view dos_path) {
  // The result of the open is ignored on purpose of use: the refusal tests also need an identity
  // for a directory and for a path below a missing one.
  dos::TextReader in;
  in.open(dos_path);
  return in.id();
}

}  // namespace

TEST(Cp437, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  std::string back;
  ASSERT_TRUE(cp437::from_utf8(cp437::to_utf8(all), back));
  EXPECT_EQ(back, all);
  EXPECT_EQ(cp437::to_utf8("\xC4\xB3\xFE\x82"), "\u2500\u2502\u25A0\u00E9");
  EXPECT_FALSE(cp437::from_utf8("\u20AC", back));  // the euro sign has no byte
  EXPECT_FALSE(cp437::from_utf8("\xC3", back));    // cut UTF-8
}

// The UTF-8 forms are those of the C library's own CP437 table.
TEST(Cp437, Utf8FormsAreThoseOfIconv) {
  TempDir d;
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  d.write("all", all);
  fixture::Result r = fixture::run_program("/usr/bin/iconv", d.path, {"-f", "CP437", "-t", "UTF-8", "all"}, "UTC0");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string ours;
  for (int b = 0; b < 256; ++b) ours += cp437::utf8_of(static_cast<unsigned char>(b));
  EXPECT_EQ(ours, r.out);
  EXPECT_EQ(cp437::to_utf8(all), r.out);
  for (int b = 0; b < 128; ++b) EXPECT_EQ(cp437::ascii_of(static_cast<unsigned char>(b)), char(b));
  for (int b = 128; b < 256; ++b)
    EXPECT_LT(static_cast<unsigned char>(cp437::ascii_of(static_cast<unsigned char>(b))), 0x80);
}

TEST(HostPath, MapsDosFormsOntoHostPaths) {
  TempDir d;
  fs::create_directories(d / "bbs/system");
  d.write("bbs/system/DIRMES.SYS", "");
  ScopedCwd cwd(d.path);
  struct Case {
    const char* dos;
    const char* host;
  } cases[] = {
      {"", ""},
      {"BBS\\SYSTEM\\DIRMES.SYS", "bbs/system/DIRMES.SYS"},
      {"bbs/System\\dirmes.sys", "bbs/system/DIRMES.SYS"},
      {"BBS\\\\SYSTEM\\", "bbs/system"},
      {".\\BBS\\..\\BBS", "./bbs/../bbs"},
      {"C:BBS", "bbs"},
      {"C:", "."},
      {"\\", "/"},
      // A folder of the root that an emulator's root (qemu's -L folder) has too.
      {"C:\\LIB", "/lib"},
      {"c:/lib", "/lib"},
      {"\\LIB", "/lib"},
      {"LISTS\\PA3XYZ", "LISTS/PA3XYZ"},
      {"BBS\\NEW\\FILE", "bbs/NEW/FILE"},
  };
  for (const Case& c : cases) EXPECT_EQ(mapped(c.dos), c.host) << c.dos;
}

TEST(HostPath, ExactNameWinsElseFirstInByteOrder) {
  TempDir d;
  fs::create_directories(d / "Lists");
  fs::create_directories(d / "lists");
  fs::create_directories(d / "lISTS");
  ScopedCwd cwd(d.path);
  EXPECT_EQ(mapped("lists"), "lists");
  EXPECT_EQ(mapped("LISTS"), "Lists");  // "Lists" < "lISTS" < "lists" in byte order
  // Only a-z fold: a code page 437 letter must match exactly.
  d.write(
      "\x81"
      "ber",
      "");
  EXPECT_EQ(mapped("\x9A"
                   "BER"),
            "\x9A"
            "BER");
  EXPECT_EQ(mapped("\x81"
                   "BER"),
            "\x81"
            "ber");
}

TEST(DosFiles, ExistsAndMakeDir) {
  TempDir d;
  ScopedCwd cwd(d.path);
  EXPECT_EQ(dos::exists("").kind, dos::Status::kAbsent);
  EXPECT_EQ(dos::make_dir("").kind, dos::Status::kFailed);
  EXPECT_EQ(dos::exists("LISTS").kind, dos::Status::kAbsent);
  EXPECT_TRUE(dos::make_dir("Lists").ok());
  EXPECT_TRUE(dos::exists("LISTS").ok());
  EXPECT_TRUE(dos::make_dir("Lists").ok());  // made meanwhile by another run
  EXPECT_EQ(dos::make_dir("MISSING\\CHILD").kind, dos::Status::kFailed);
  d.write("plain", "x");
  EXPECT_TRUE(dos::exists("PLAIN").ok());
  // PLAIN maps onto the existing file plain. Something of that name being there is accepted only
  // when it is a directory, as with Lists above.
  EXPECT_EQ(dos::make_dir("PLAIN").error, EEXIST);
}

TEST(DosFiles, BinaryFileRefusesDirectoriesAndReadOnlyForUpdate) {
  TempDir d;
  ScopedCwd cwd(d.path);
  d.write("ro", "abcdef");
  chmod((d / "ro").c_str(), 0444);
  fs::create_directories(d / "dir");
  dos::BinaryFile f;
  EXPECT_TRUE(f.open("RO").ok());
  EXPECT_EQ(f.length(), 6);
  char buf[8] = {};
  // Only two of the six bytes lie at or after offset 4, so a request for eight gives a short
  // count. At offset 6, the length itself, the count is 0, which is not a failure.
  EXPECT_EQ(f.read_at(4, buf, 8), 2);
  EXPECT_STREQ(buf, "ef");
  EXPECT_EQ(f.read_at(6, buf, 8), 0);
  EXPECT_EQ(f.open("RO", /*update=*/true).error, EACCES);  // also as root: the mode bits decide
  EXPECT_EQ(f.open("DIR").kind, dos::Status::kNotRegular);
  EXPECT_EQ(f.open("MISSING").kind, dos::Status::kAbsent);
}

// A failure carries the host call that failed, the host path it failed at
// and the errno, for the one place that reports it.
TEST(DosStatus, AFailureCarriesWhatFailedAndWhere) {
  TempDir d;
  ScopedCwd cwd(d.path);
  d.write("ro", "abcdef");
  chmod((d / "ro").c_str(), 0444);
  d.write("Sub/plain", "x");
  fs::create_directories(d / "dir");
  fs::create_directories(d / "rodir");
  chmod((d / "rodir").c_str(), 0555);
  dos::BinaryFile f;
  struct Case {
    const char* what;
    std::function<dos::Status()> failure;
    dos::Status::Kind kind;
    int error;
    const char* op;
    std::string path;
  } cases[] = {
      {"a missing file", [&] { return f.open("MISSING"); }, dos::Status::kAbsent, ENOENT, "lookup", "MISSING"},
      {"below a missing name", [&] { return f.open("SUB\\NO\\X"); }, dos::Status::kAbsent, ENOENT, "lookup",
       "Sub/NO/X"},
      {"a directory", [&] { return f.open("DIR"); }, dos::Status::kNotRegular, EISDIR, "open", "dir"},
      {"read-only for update", [&] { return f.open("RO", true); }, dos::Status::kReadOnly, EACCES, "open", "ro"},
      {"a read",
       [&] {
         EXPECT_TRUE(f.open("SUB\\PLAIN").ok());
         char c;
         EXPECT_LT(f.read_at(-1, &c, 1), 0);
         return f.read_failed();
       },
       dos::Status::kReadFailed, EBADF, "read", "Sub/plain"},
      {"a host path", [&] { return f.open_host("no/such"); }, dos::Status::kAbsent, ENOENT, "open", "no/such"},
      {"a directory that is there", [] { return dos::make_dir("SUB\\PLAIN"); }, dos::Status::kFailed, EEXIST, "mkdir",
       "Sub/plain"},
      {"a directory below a missing one", [] { return dos::make_dir("NO\\CHILD"); }, dos::Status::kFailed, ENOENT,
       "mkdir", "NO/CHILD"},
      {"a replace in a read-only directory", [] { return dos::replace_text_file(dos::file_at("rodir/f"), "x"); },
       dos::Status::kReadOnly, EACCES, "open", "rodir"},
      {"a replace of a directory", [] { return dos::replace_text_file(dos::file_at("dir"), "x"); },
       dos::Status::kFailed, EISDIR, "open", "dir"},
      {"a replace of a read-only file", [] { return dos::replace_text_file(dos::file_at("ro"), "x"); },
       dos::Status::kReadOnly, EACCES, "open", "ro"},
  };
  for (const Case& c : cases) {
    dos::Status s = c.failure();
    EXPECT_EQ(s.kind, c.kind) << c.what;
    EXPECT_EQ(s.error, c.error) << c.what;
    EXPECT_STREQ(s.op, c.op) << c.what;
    EXPECT_EQ(s.path, c.path) << c.what;
    // The read-only rule is the program's own: its cause is the rule, not the errno.
    EXPECT_STREQ(s.cause(), c.kind == dos::Status::kReadOnly ? "no write permission bit: read-only, as on DOS"
                                                             : std::strerror(c.error))
        << c.what;
  }
  // All that went well carries nothing, and neither does the end of the data.
  dos::Status good = f.open("SUB\\PLAIN");
  EXPECT_TRUE(good.ok());
  EXPECT_EQ(good.op, nullptr);
  EXPECT_EQ(good.path, "");
  dos::TextReader in;
  ASSERT_TRUE(in.open("SUB\\PLAIN").ok());
  std::string_view line;
  EXPECT_TRUE(in.next_line(line));
  EXPECT_FALSE(in.next_line(line));
  EXPECT_EQ(in.stopped().kind, dos::Status::kEnded);
  EXPECT_EQ(in.stopped().op, nullptr);
  EXPECT_EQ(in.stopped().path, "");
}

TEST(TextReader, ReadsDosTextIn254CharacterPieces) {
  TempDir d;
  std::string long_line(300, 'a');
  // Five lines give six pieces: the 300 letters split into 254 and then 46 with the LF. The CR
  // inside "two" disappears just like those before an LF, and the last line comes without an LF
  // because the file has none.
  d.write("t", "one\r\ntw\ro\n\r\n" + long_line + "\nlast");
  auto lines = lines_of(d.path, "T");
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "one\n");
  EXPECT_EQ(lines[1], "two\n");
  EXPECT_EQ(lines[2], "\n");
  EXPECT_EQ(lines[3], std::string(254, 'a'));
  EXPECT_EQ(lines[4], std::string(46, 'a') + "\n");
  EXPECT_EQ(lines[5], "last");
  // Exactly 254 characters before the LF: the LF comes as a piece of its own.
  d.write("v", std::string(254, 'b') + "\nx\n");
  EXPECT_EQ(lines_of(d.path, "v"), (std::vector<std::string>{std::string(254, 'b'), "\n", "x\n"}));
  // CRs do not count among the 254.
  d.write("w", std::string(300, '\r') + "y\r\n");
  EXPECT_EQ(lines_of(d.path, "w"), std::vector<std::string>{"y\n"});
}

TEST(TextReader, CtrlZEndsTheData) {
  TempDir d;
  d.write("z",
          "a\nb\x1A"
          "c\nd\n");
  EXPECT_EQ(lines_of(d.path, "z"), (std::vector<std::string>{"a\n", "b"}));
  d.write("y",
          "\x1A"
          "a\n");
  EXPECT_TRUE(lines_of(d.path, "y").empty());
}

// The end of a file's data is never taken for a missing file, nor one for the other.
TEST(TextReader, TheEndOfTheDataIsNotAnAbsence) {
  TempDir d;
  d.write("e", "");
  d.write("one", "a");
  ScopedCwd cwd(d.path);
  dos::TextReader in;
  std::string_view line;
  EXPECT_EQ(in.open("MISSING").kind, dos::Status::kAbsent);
  ASSERT_TRUE(in.open("E").ok());
  // An empty file opens well and ends at the first read, whereas the missing one above already
  // fails at the open.
  EXPECT_EQ(in.read_line(line).kind, dos::Status::kEnded);
  ASSERT_TRUE(in.open("ONE").ok());
  EXPECT_TRUE(in.read_line(line).ok());
  EXPECT_EQ(in.read_line(line).kind, dos::Status::kEnded);
  EXPECT_EQ(in.read_line(line).kind, dos::Status::kEnded);  // and stays there
}

TEST(Console, EveryLfGoesOutAsCrLf) {
  dos::Console con(-1);
  con.put("a\r\nb\n");
  con.put("\n");
  con.putf("%s|%d\n", "t\ni", 7);
  // Each LF gains a CR without regard to what precedes it, so text that already ends in CR LF
  // comes out as CR CR LF. An LF brought in by a putf argument is converted as well.
  EXPECT_EQ(con.text(), "a\r\r\nb\r\n\r\nt\r\ni|7\r\n");
}

TEST(Console, WritesToItsFileAtFlush) {
  TempDir d;
  int fd = ::open((d / "out").c_str(), O_WRONLY | O_CREAT, 0644);
  {
    // Nothing here calls flush: the end of this scope must write out what the console still holds,
    // and it has to come before the descriptor is closed.
    dos::Console con(fd);
    con.put(std::string(70000, 'x') + "\n");
    con.put("end\n");
  }
  ::close(fd);
  EXPECT_EQ(d.read("out"), std::string(70000, 'x') + "\r\nend\r\n");
}

// On a telnet connection a data byte 0xFF (cp437's no-break space) is IAC:
// it goes out twice, after the charset's conversion, on every way in.
TEST(Console, DoublesEachIacOnATelnetConnection) {
  const std::string long_run(10000, '\xFF');
  const std::string near_flush = std::string(dos::Console::kFlushAt - 1, 'x') +
                                 "\xFF\xFF"
                                 "y";
  struct Case {
    std::string in;  // put, or written in place as a row is
    dos::Charset charset;
    bool telnet;
    std::string out;
  } cases[] = {
      {"\xFF"
       "abc\n",
       dos::Charset::kCP437, true,
       "\xFF\xFF"
       "abc\r\n"},
      {"abc\xFF", dos::Charset::kCP437, true, "abc\xFF\xFF"},
      {"a\xFF\xFF"
       "b",
       dos::Charset::kCP437, true,
       "a\xFF\xFF\xFF\xFF"
       "b"},
      {"a\xFF\xFA"
       "b\xF0",
       dos::Charset::kCP437, true,
       "a\xFF\xFF\xFA"
       "b\xF0"},
      {"\xFF", dos::Charset::kCP437, true, "\xFF\xFF"},
      {"\xFF"
       "abc\n",
       dos::Charset::kCP437, false,
       "\xFF"
       "abc\r\n"},
      {"a\xFF\xFA"
       "b",
       dos::Charset::kCP437, false,
       "a\xFF\xFA"
       "b"},
      {long_run, dos::Charset::kCP437, true, long_run + long_run},
      {long_run, dos::Charset::kCP437, false, long_run},
      {near_flush, dos::Charset::kCP437, true,
       std::string(dos::Console::kFlushAt - 1, 'x') + "\xFF\xFF\xFF\xFF"
                                                      "y"},
      {near_flush, dos::Charset::kCP437, false, near_flush},
      // No 0xFF is left to double in UTF-8 or ASCII.
      {"a\xFF\xFA"
       "b",
       dos::Charset::kUTF8, true,
       "a\xC2\xA0\xC2\xB7"
       "b"},
      {"a\xFF\xFA"
       "b",
       dos::Charset::kUTF8, false,
       "a\xC2\xA0\xC2\xB7"
       "b"},
      {"a\xFF\xFA"
       "b",
       dos::Charset::kASCII, true, "a" + std::string(1, cp437::ascii_of(0xFF)) + cp437::ascii_of(0xFA) + "b"},
  };
  for (const Case& c : cases) {
    for (bool in_place : {false, true}) {
      TempDir d;
      int fd = ::open((d / "out").c_str(), O_WRONLY | O_CREAT, 0644);
      {
        dos::Console con(fd);
        con.set_charset(c.charset);
        con.set_telnet(c.telnet);
        if (in_place) {
          std::string in = fixture::dos_text(c.in);
          std::memcpy(con.begin_write(in.size()), in.data(), in.size());
          con.end_write(in.size());
        } else {
          con.put(c.in);
        }
      }
      ::close(fd);
      std::string got = d.read("out");
      EXPECT_EQ(got, c.out) << "case of " << c.in.size() << " bytes, telnet " << c.telnet << ", in place " << in_place
                            << ": " << got.substr(0, 40);
    }
  }
}

// A TCP connection on the loopback whose reader's window is small: the writer's end and the reader's.
struct SmallWindowConnection {
  int writer = -1, reader = -1;
  SmallWindowConnection() {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size) != 0)
      ADD_FAILURE() << std::strerror(errno);
    reader = socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    setsockopt(reader, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    if (connect(reader, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) ADD_FAILURE() << std::strerror(errno);
    writer = accept(listener, nullptr, nullptr);
    int buffer = 65536;
    setsockopt(writer, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    ::close(listener);
  }
  ~SmallWindowConnection() {
    ::close(writer);
    ::close(reader);
  }
};

double seconds_since(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// On a socket with a stall limit, a reader who takes nothing fails the write
// soon after the limit; one who takes a little at a time, too slowly to
// free a third of the send buffer within the limit, is waited for.
TEST(Console, AStallLimitLetsGoOfAReaderWhoTakesNothingAndWaitsForASlowOne) {
  const std::string listing(100000, 'x');
  {
    SmallWindowConnection c;
    dos::Console con(c.writer);
    con.set_stall_limit(1);
    auto start = std::chrono::steady_clock::now();
    con.put(listing);
    con.flush();
    EXPECT_EQ(con.failed(), ETIMEDOUT);
    EXPECT_GE(seconds_since(start), 1.0);
    EXPECT_LT(seconds_since(start), 2.5);
  }
  {
    SmallWindowConnection c;
    const std::string part(160000, 'y');
    std::string got;
    std::atomic<bool> written = false;
    std::thread slow_reader([&] {
      char buf[2048];
      for (ssize_t n; (n = ::read(c.reader, buf, sizeof buf)) > 0;) {
        got.append(buf, size_t(n));
        if (!written) usleep(300000);
      }
    });
    auto start = std::chrono::steady_clock::now();
    {
      dos::Console con(c.writer);
      con.set_stall_limit(1);
      con.put(part);
      con.flush();
      EXPECT_EQ(con.failed(), 0);
      EXPECT_GT(seconds_since(start), 2.0) << "the write took several times the limit";
    }
    written = true;
    shutdown(c.writer, SHUT_WR);
    slow_reader.join();
    EXPECT_TRUE(got == part) << got.size() << " bytes of " << part.size();
  }
}

TEST(DateKey, ZeroPaddedDayAndEnglishMonth) {
  ScopedTz tz("UTC0");
  EXPECT_EQ(dos::date_key(1146787200), "05-May");  // 2006-05-05 00:00 UTC
  EXPECT_EQ(dos::date_key(1146787199), "04-May");
  EXPECT_EQ(dos::date_key(0), "01-Jan");
  // One second before the epoch is a valid time, not an error mark, and falls on the last day of
  // 1969.
  EXPECT_EQ(dos::date_key(-1), "31-Dec");
}

TEST(DateKey, HonoursTz) {
  // 2006-04-29 20:00 UTC is already the 30th in a zone ten hours east.
  ScopedTz tz("EST-10");
  // The sign in a POSIX TZ counts westward, so EST-10 is ten hours ahead of UTC and 20:00 on the
  // 29th becomes 06:00 on the 30th.
  EXPECT_EQ(dos::date_key(1146340800), "30-Apr");
}

TEST(LocalDay, ExactAcrossDaylightSavingChanges) {
  ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
  // The hours are the real length of the local day. On 2024-03-31 it runs from 23:00 UTC the
  // evening before to 22:00 UTC, 23 hours; adding a fixed 24 would reach an hour into the next
  // day.
  struct Case {
    std::time_t inside;
    std::time_t first;
    long hours;
  } cases[] = {
      {1711886400, 1711839600, 23},  // 2024-03-31: spring forward
      {1730023200, 1729980000, 25},  // 2024-10-27: fall back
      {1718445600, 1718402400, 24},  // 2024-06-15
  };
  for (const Case& c : cases) {
    dos::Day day = dos::local_day(c.inside);
    EXPECT_EQ(day.first, c.first) << c.inside;
    EXPECT_EQ(day.end - day.first, c.hours * 3600) << c.inside;
    // A day includes its first second and excludes its end, so neighbouring days neither overlap
    // nor leave a gap.
    EXPECT_TRUE(day.holds(day.first));
    EXPECT_FALSE(day.holds(day.first - 1));
    EXPECT_FALSE(day.holds(day.end));
  }
}

TEST(ReplaceTextFile, WritesDosLineEndsAndKeepsPermissions) {
  TempDir d;
  ScopedCwd cwd(d.path);
  d.write("f", "old\r\n");
  chmod((d / "f").c_str(), 0640);
  EXPECT_TRUE(dos::replace_text_file(read_id("F"), "a\nb\n").ok());
  EXPECT_EQ(d.read("f"), "a\r\nb\r\n");
  struct stat st;
  stat((d / "f").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The file standing alone in the directory shows that no temporary name was left behind.
  EXPECT_EQ(d.tree(), std::vector<std::string>{"f"});
}

// Makes linkat answer ENOENT in this process from now on, as a host does that
// names an unnamed file neither through its descriptor nor through /proc.
bool refuse_linkat() {
#if defined(__x86_64__)
  const uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
  const uint32_t arch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
  const uint32_t arch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__)
  const uint32_t arch = AUDIT_ARCH_ARM;
#elif defined(__s390x__)
  const uint32_t arch = AUDIT_ARCH_S390X;
#else
  const uint32_t arch = 0;  // no filter for an unknown machine: the test skips
  if (arch == 0) return false;
#endif
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_linkat, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOENT),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {sizeof filter / sizeof filter[0], filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Where an unnamed file cannot be named, what the writer wrote is what is put
// in place, at the temporary name: a writer that streams from a pipe, which
// gives its bytes once, runs once, for a new file and for one replaced.
TEST(ReplaceFile, TheWriterRunsOnceWhereAnUnnamedFileCannotBeNamed) {
  for (bool replaced_one : {false, true}) {
    TempDir d;
    if (replaced_one) d.write("f", "old\r\n");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (!refuse_linkat()) _exit(77);
      int source[2];
      const std::string text = "line one\nline two\n";
      if (pipe(source) != 0 || write(source[1], text.data(), text.size()) != ssize_t(text.size())) _exit(78);
      close(source[1]);
      int runs = 0;
      dos::Replaced replaced;
      dos::Status s = dos::replace_file(
          dos::file_at(d / "f"),
          [&](const dos::TextSink& put) {
            ++runs;
            char block[7];
            for (ssize_t n; (n = read(source[0], block, sizeof block)) > 0;) put(std::string_view(block, size_t(n)));
            return true;
          },
          dos::Form::kDosText, &replaced);
      _exit(s.ok() && replaced.done ? runs : 79);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "a crash, signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(WEXITSTATUS(status), 1) << "the writer's runs";
    EXPECT_EQ(d.read("f"), "line one\r\nline two\r\n") << replaced_one;
    EXPECT_EQ(d.tree(), std::vector<std::string>{"f"}) << replaced_one;
  }
}

TEST(ReplaceTextFile, RefusesAndKeepsTheOldFile) {
  TempDir d;
  ScopedCwd cwd(d.path);
  d.write("ro", "old");
  chmod((d / "ro").c_str(), 0444);
  EXPECT_FALSE(dos::replace_text_file(read_id("ro"), "new\n").ok());
  EXPECT_EQ(d.read("ro"), "old");
  fs::create_directories(d / "dir");
  EXPECT_FALSE(dos::replace_text_file(read_id("dir"), "new\n").ok());
  EXPECT_FALSE(dos::replace_text_file(read_id("missing\\f"), "new\n").ok());
  // Besides the old contents, the directory must be as it was: no refused replace may leave a
  // temporary file or create the missing parent.
  EXPECT_EQ(d.tree(), (std::vector<std::string>{"dir", "ro"}));
}
