// The TCP front's reading of the caller's line, and its time limit setting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "front/call_line.h"
#include "front/settings.h"

using fixture::TempDir;
using State = front::CallLine::State;

namespace {

// Telnet's bytes (RFC 854) and the options that clients offer first.
const std::string IAC = "\xFF", DONT = "\xFE", DO = "\xFD", WONT = "\xFC", WILL = "\xFB", SB = "\xFA", SE = "\xF0";
// These three are complete with the byte after IAC, where WILL, WONT, DO and DONT take an option
// byte as a third. A reader that waited for a third byte here would swallow a letter of the call.
const std::string NOP = "\xF1", GA = "\xF9", AYT = "\xF6";
// TSPEED and NEW_ENVIRON are also the ASCII space and apostrophe, so an option byte taken for
// typed text would show up in the line. They are strings, not chars, so that + joins them into
// streams.
const std::string ECHO = "\x01", SGA = "\x03", TTYPE = "\x18", NAWS = "\x1F", TSPEED = "\x20", NEW_ENVIRON = "\x27";

// One input and what CallLine must make of it; the same expectation holds however the bytes are
// cut into reads.
struct Stream {
  const char* what;
  std::string bytes;
  bool ends;  // the input ends after the bytes
  // kEnded is a finished line, even an empty one. kNothing is an input that ended before any byte
  // of a line came, and telnet commands alone don't change that.
  State state;
  // The line without its end and without telnet's bytes. For kTooLong it holds the first
  // kMaxLength bytes, and what came beyond them is dropped.
  std::string text;
  // What goes back to the client, in the order of its requests; empty where nothing calls for an
  // answer.
  std::string replies;
};

// Texts with a NUL in them are built with an explicit length or from std::string(1, '\0'): made
// from a plain literal, the string would stop at the first NUL and the case would test less than
// it says.
std::vector<Stream> streams() {
  const std::string A128(front::CallLine::kMaxLength, 'A');
  std::string nops;  // telnet commands between the letters count for nothing
  // Three bytes of input for each letter of the line, so the stream is three times kMaxLength long
  // and still fits: the limit counts what is left after the telnet commands are taken out, not the
  // bytes received.
  for (char c : A128) nops += IAC + NOP + c;
  // As PuTTY and SyncTERM open a telnet connection, before anything is typed.
  const std::string offers = IAC + WILL + NAWS + IAC + WILL + TSPEED + IAC + WILL + TTYPE + IAC + WILL + NEW_ENVIRON +
                             IAC + DO + ECHO + IAC + WILL + SGA + IAC + DO + SGA;
  // Each WILL is answered with DONT and each DO with WONT, in the order of the offers. SGA is
  // offered in both directions and so gets two answers, DONT and WONT: the two sides of an option
  // are settled apart.
  const std::string refusals = IAC + DONT + NAWS + IAC + DONT + TSPEED + IAC + DONT + TTYPE + IAC + DONT + NEW_ENVIRON +
                               IAC + WONT + ECHO + IAC + DONT + SGA + IAC + WONT + SGA;
  // The last row shows how the limit is counted: kMaxLength - 1 letters and one IAC IAC fill the
  // line exactly, as the pair gives a single 0xFF, and the next 'A' is the byte too many.
  return {
      {"CR LF", "PA3XYZ-1\r\n", false, State::kEnded, "PA3XYZ-1", ""},
      {"LF", "PA3XYZ-1\n", false, State::kEnded, "PA3XYZ-1", ""},
      {"CR NUL, telnet's CR", std::string("PA3XYZ-1\r\0", 10), false, State::kEnded, "PA3XYZ-1", ""},
      {"a bare CR, nothing after it", "PA3XYZ-1\r", false, State::kEnded, "PA3XYZ-1", ""},
      {"the end of input", "PA3XYZ-1", true, State::kEnded, "PA3XYZ-1", ""},
      {"no line end yet", "PA3XYZ-1", false, State::kReading, "PA3XYZ-1", ""},
      {"an empty line", "\r\n", false, State::kEnded, "", ""},
      {"nothing, then the end", "", true, State::kNothing, "", ""},
      {"an offer, then the end", IAC + WILL + NAWS, true, State::kNothing, "", IAC + DONT + NAWS},
      {"a negotiating client", offers + "PA3XYZ-1\r" + std::string(1, '\0'), false, State::kEnded, "PA3XYZ-1",
       refusals},
      {"an option asked for again is answered once",
       IAC + WILL + NAWS + IAC + DO + ECHO + IAC + WILL + NAWS + IAC + DO + ECHO + "PA3XYZ-1\r\n", false, State::kEnded,
       "PA3XYZ-1", IAC + DONT + NAWS + IAC + WONT + ECHO},
      {"WONT and DONT ask for what holds", IAC + WONT + ECHO + IAC + DONT + SGA + "PA3XYZ-1\r\n", false, State::kEnded,
       "PA3XYZ-1", ""},
      {"subnegotiations, one with IAC IAC in it",
       IAC + SB + NAWS + std::string("\0\x50\0\x18", 4) + IAC + SE + "PA3" + IAC + SB + TTYPE + std::string(1, '\0') +
           "XTERM" + IAC + IAC + IAC + SE + "XYZ-1\r\n",
       false, State::kEnded, "PA3XYZ-1", ""},
      // A window 255 columns wide: its width's low byte is IAC, doubled, and the subnegotiation goes on
      // (these cases, as all here, run on every target).
      {"a NAWS of 255 columns",
       IAC + SB + NAWS + std::string(1, '\0') + IAC + IAC + std::string("\0\x18", 2) + IAC + SE + "PA3XYZ-1\r\n", false,
       State::kEnded, "PA3XYZ-1", ""},
      {"bytes after IAC IAC in a subnegotiation are its own",
       IAC + SB + TTYPE + std::string(1, '\0') + "XT" + IAC + IAC + "PA3ABC-2" + IAC + SE + "PA3XYZ-1\r\n", false,
       State::kEnded, "PA3XYZ-1", ""},
      {"a subnegotiation cut short by a command", IAC + SB + TTYPE + "abc" + IAC + DO + ECHO + "PA3XYZ-1\r\n", false,
       State::kEnded, "PA3XYZ-1", IAC + WONT + ECHO},
      {"commands without options", "PA3" + IAC + NOP + IAC + GA + IAC + AYT + "XYZ-1\r\n", false, State::kEnded,
       "PA3XYZ-1", ""},
      {"IAC IAC is the byte 0xFF", "PA3" + IAC + IAC + "-1\r\n", false, State::kEnded, "PA3\xFF-1", ""},
      {"a half command at the end", "PA3XYZ-1" + IAC, true, State::kEnded, "PA3XYZ-1", ""},
      {"a NUL inside stays, to be refused", std::string("PA3\0XYZ-1\r\n", 11), false, State::kEnded,
       std::string("PA3\0XYZ-1", 9), ""},
      {"a NUL after the last '-' stays too", std::string("PA3XYZ-\0\r\n", 10), false, State::kEnded,
       std::string("PA3XYZ-\0", 8), ""},
      {"what follows the line end is not read", "PA3XYZ-1\r\n" + IAC + DO + ECHO + "more\r\n", false, State::kEnded,
       "PA3XYZ-1", ""},
      {"a line of the longest length", A128 + "\r\n", false, State::kEnded, A128, ""},
      {"one byte more", A128 + "A", false, State::kTooLong, A128, ""},
      {"a flood without a line end", std::string(1 << 20, 'A'), false, State::kTooLong, A128, ""},
      {"the longest line between telnet commands", nops + "\r\n", false, State::kEnded, A128, ""},
      {"IAC IAC counts as one byte of the line", std::string(front::CallLine::kMaxLength - 1, 'A') + IAC + IAC + "A",
       false, State::kTooLong, std::string(front::CallLine::kMaxLength - 1, 'A') + IAC, ""},
  };
}

}  // namespace

// Each stream read whole and a byte at a time: a line end, a telnet command
// or an option split across reads is read the same.
TEST(Front, TheCallLineOfEveryByteStream) {
  for (const Stream& s : streams()) {
    // The first step is longer than the stream, so one feed takes it whole. Steps of 1 and 2 cut
    // inside a three-byte command such as IAC WILL NAWS, and a step of 3 shifts against the
    // two-byte ones.
    for (size_t step : {s.bytes.size() + 1, size_t(1), size_t(2), size_t(3)}) {
      if (step == 1 && s.bytes.size() > 100000) continue;  // the flood byte by byte proves nothing more
      // A new line for each step size, as a finished one takes nothing more.
      front::CallLine line;
      // Gathered over all the feeds of a stream: feed has to append to it, since replies
      // overwritten by a later feed would be missing from the comparison below.
      std::string replies;
      // The loop doesn't stop when the line ends. With "PA3XYZ-1\r\n" a byte at a time, the CR
      // ends the line and the LF is fed to a line already ended, which must leave it as it is.
      for (size_t at = 0; at < s.bytes.size(); at += step)
        line.feed(std::string_view(s.bytes).substr(at, step), replies);
      // Without the end of input the state is only looked at. That is how the bare CR shows that
      // it ends the line by itself, with no wait for an LF that may never come.
      State state = s.ends ? line.end_of_input() : line.state();
      EXPECT_EQ(int(state), int(s.state)) << s.what << ", read " << step << " at a time";
      EXPECT_EQ(line.text(), s.text) << s.what << ", read " << step << " at a time";
      EXPECT_EQ(replies, s.replies) << s.what << ", read " << step << " at a time";
    }
  }
}

// Both final states must hold: a later feed or the end of input may neither reopen the line nor
// turn kEnded into kNothing.
TEST(Front, TheLineEndsAtOnceAndNothingElseChangesIt) {
  front::CallLine line;
  std::string replies;
  EXPECT_EQ(int(line.feed("PA3XYZ-1\r", replies)), int(State::kEnded));
  // These bytes hold a line end of their own, which must not start or finish a second line; the
  // text checked below is still the first one.
  EXPECT_EQ(int(line.feed("more\r\n", replies)), int(State::kEnded));
  EXPECT_EQ(int(line.end_of_input()), int(State::kEnded));
  EXPECT_EQ(line.text(), "PA3XYZ-1");
  front::CallLine too_long;
  // 200 letters in one read are over the limit. The end of input must then not make the cut text
  // pass for a complete call.
  EXPECT_EQ(int(too_long.feed(std::string(200, 'A'), replies)), int(State::kTooLong));
  EXPECT_EQ(int(too_long.end_of_input()), int(State::kTooLong));
}

// The limits are 1 and 86400, the seconds of a day, both included. Only digits are taken: a sign,
// a space, a unit or a fraction refuses the whole text, and the number of twenty digits, too large
// for 64 bits, must be refused and not wrap round into the range.
TEST(Front, TheTimeLimitIsAPositiveNumberOfSeconds) {
  struct Case {
    std::string text;
    bool taken;
    int seconds;
  } cases[] = {
      {"60", true, 60},       {"1", true, 1},
      {"86400", true, 86400}, {"007", true, 7},
      {"86401", false, 0},    {"0", false, 0},
      {"-5", false, 0},       {"abc", false, 0},
      {"", false, 0},         {"+5", false, 0},
      {" 5", false, 0},       {"5s", false, 0},
      {"1.5", false, 0},      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    // No case expects -1, so it shows whether a refused text left the caller's variable alone, as
    // parse_seconds must.
    int seconds = -1;
    EXPECT_EQ(front::parse_seconds(c.text, seconds), c.taken) << c.text;
    EXPECT_EQ(seconds, c.taken ? c.seconds : -1) << c.text;
  }
}

// The settings file's lines are NAME=value, read as start-list reads them.
TEST(Front, TheSettingsFileIsReadAsPlainNameValueLines) {
  // found and value are apart because "TCP_TIMEOUT=" is a setting that is there and empty, while a
  // commented line or a longer name such as TCP_TIMEOUTS is no setting at all.
  struct Case {
    std::string text;
    bool found;
    std::string value;
  } cases[] = {
      {"TCP_TIMEOUT=30\n", true, "30"},
      {"# list-over-tcp: the seconds\nTCP_TIMEOUT=60", true, "60"},
      {"  export TCP_TIMEOUT=\"45\"  # comment\n", true, "45"},
      {"TCP_TIMEOUT='7'\r\n", true, "7"},
      {"TCP_TIMEOUT=5 # five\r\n", true, "5"},
      {"TCP_TIMEOUT=5\nBBS_DIR=/x\nTCP_TIMEOUT=6\n", true, "6"},
      {"TCP_TIMEOUT=\n", true, ""},
      {"TCP_TIMEOUT=$X\n", true, "$X"},
      {"#TCP_TIMEOUT=5\n", false, ""},
      {"LIST_TCP_TIMEOUT=5\nTCP_TIMEOUTS=5\nTCP_TIMEOUT =5\n", false, ""},
      {"BBS_DIR=/var/lib/quendel\n", false, ""},
      // A line that is not NAME=value is taken in no part, as start-list refuses it.
      {"TCP_TIMEOUT=\"5\n", false, ""},
      {"TCP_TIMEOUT=5 6\n", false, ""},
      {"TCP_TIMEOUT=5\"\n", false, ""},
      {"TCP_TIMEOUT='5'x\n", false, ""},
      {"TCP_TIMEOUT=7\nTCP_TIMEOUT=5 6\n", true, "7"},
  };
  // The last well-formed line wins: 5 and then 6 gives 6, but 7 and then the malformed "5 6" gives
  // 7, as a refused line doesn't wipe out the one before it.
  for (const Case& c : cases) {
    std::string value;
    EXPECT_EQ(front::setting_value(c.text, "TCP_TIMEOUT", value), c.found) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// The front reads the settings of the install it belongs to, where the
// install put them for start-list: any prefix names its own.
TEST(Front, TheSettingsAreThoseOfTheFrontsOwnInstall) {
  // With a relative libexec, the part of the program's path before it is the prefix:
  // /usr/local/libexec/quendel-list/list-over-tcp gives /usr/local, and so
  // /usr/local/etc/default/quendel-list. The prefix /usr goes to /etc and /opt/bbs to
  // /etc/opt/bbs. An absolute sysconf is used as it stands, whatever the prefix.
  struct Case {
    std::string program, libexec, sysconf, settings;
  } cases[] = {
      {"/usr/libexec/quendel-list/list-over-tcp", "libexec", "etc", "/etc/default/quendel-list"},
      {"/usr/local/libexec/quendel-list/list-over-tcp", "libexec", "etc", "/usr/local/etc/default/quendel-list"},
      {"/opt/bbs/libexec/quendel-list/list-over-tcp", "libexec", "etc", "/etc/opt/bbs/default/quendel-list"},
      {"/home/sysop/q/lib/quendel-list/list-over-tcp", "lib", "etc", "/home/sysop/q/etc/default/quendel-list"},
      {"/usr/local/libexec/quendel-list/list-over-tcp", "libexec", "/etc/bbs", "/etc/bbs/default/quendel-list"},
      {"/srv/exec/quendel-list/list-over-tcp", "/srv/exec", "/srv/etc", "/srv/etc/default/quendel-list"},
      // Not in an install's folder (a build folder, a copy, a bare name): the package's.
      {"/home/sysop/list/build/list-over-tcp", "libexec", "etc", "/etc/default/quendel-list"},
      {"/usr/local/bin/quendel-list/list-over-tcp", "libexec", "etc", "/etc/default/quendel-list"},
      {"/srv/exec/quendel-list/list-over-tcp", "/usr/libexec", "etc", "/etc/default/quendel-list"},
      {"list-over-tcp", "libexec", "etc", "/etc/default/quendel-list"},
      {"", "libexec", "etc", "/etc/default/quendel-list"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(front::installed_settings(c.program, c.libexec, c.sysconf), c.settings) << c.program << " " << c.libexec;
}

// A setting that is no number of seconds gives its default, and says why for the log.
TEST(Front, ATimeLimitSettingThatIsNoNumberFallsBackToTheDefaultAndSaysSo) {
  TempDir d;
  d.write("good", "TCP_TIMEOUT=15\nTCP_STALL=2\n");
  d.write("bad", "TCP_TIMEOUT=abc\nTCP_STALL=0\n");
  d.write("empty", "TCP_TIMEOUT=\nTCP_STALL=\n");
  // A directory in the file's place can be opened but is no settings file; it must give the
  // defaults and a message of its own.
  mkdir((d / "dir").c_str(), 0755);
  const std::string range = " is no number of seconds from 1 to 86400: the limit is ";
  // The environment goes before the file, and its refusal doesn't fall back to the file: "0" with
  // the good file gives the default of 60, not the file's 15.
  struct Case {
    const front::SecondsSetting& setting;
    // nullptr is a variable that isn't set; an empty one counts the same and lets the file decide.
    const char* environment;
    std::string file;
    int seconds;
    // Empty also where the default stands because nothing was set: a missing file or an empty
    // value is no mistake to log.
    std::string refused;
  } cases[] = {
      {front::kTypingTime, nullptr, d / "good", 15, ""},
      {front::kTypingTime, "", d / "good", 15, ""},
      {front::kTypingTime, "20", d / "bad", 20, ""},
      {front::kTypingTime, nullptr, d / "missing", 60, ""},
      {front::kTypingTime, nullptr, d / "empty", 60, ""},
      {front::kTypingTime, "0", d / "good", 60, "LIST_TCP_TIMEOUT '0'" + range + "60 seconds."},
      {front::kTypingTime, "abc", d / "good", 60, "LIST_TCP_TIMEOUT 'abc'" + range + "60 seconds."},
      {front::kTypingTime, "-5", d / "good", 60, "LIST_TCP_TIMEOUT '-5'" + range + "60 seconds."},
      {front::kTypingTime, nullptr, d / "bad", 60, "TCP_TIMEOUT 'abc' in '" + d / "bad" + "'" + range + "60 seconds."},
      {front::kTypingTime, nullptr, d / "dir", 60, ""},
      {front::kStallTime, nullptr, d / "good", 2, ""},
      {front::kStallTime, "7", d / "bad", 7, ""},
      {front::kStallTime, nullptr, d / "missing", 300, ""},
      {front::kStallTime, nullptr, d / "empty", 300, ""},
      {front::kStallTime, "86401", d / "good", 300, "LIST_TCP_STALL '86401'" + range + "300 seconds."},
      {front::kStallTime, nullptr, d / "bad", 300, "TCP_STALL '0' in '" + d / "bad" + "'" + range + "300 seconds."},
  };
  for (const Case& c : cases) {
    std::string unread;
    const std::string text = front::settings_text(c.file, unread);
    // Only the directory is reported as unread. The missing file gives an empty message, since an
    // install without a settings file is normal.
    EXPECT_EQ(unread, c.file == d / "dir"
                          ? "Couldn't read '" + d / "dir" + "' (not a regular file): every setting has its default."
                          : "")
        << c.file;
    // Found without front:: because its first argument is of a type from that namespace. The path
    // is handed over beside the text so that a refusal can name the file.
    front::TimeLimit limit = time_limit(c.setting, c.environment, text, c.file);
    // A null char pointer must not be streamed, hence "unset" in its place.
    EXPECT_EQ(limit.seconds, c.seconds) << (c.environment ? c.environment : "unset") << " " << c.file;
    EXPECT_EQ(limit.refused, c.refused) << (c.environment ? c.environment : "unset") << " " << c.file;
  }
}

// Only "yes" trusts the typed call; anything but "no" or nothing is logged.
TEST(Front, OnlyYesTrustsATypedCall) {
  // The two flags are apart because "no" and an empty or absent setting are untrusted without a
  // message, while "YES" or "1" is untrusted with one. The last line counts here too: yes and then
  // maybe is not trusted.
  struct Case {
    std::string text;
    bool trusted;
    bool refused;
  } cases[] = {
      {"TCP_TRUSTED=yes\n", true, false}, {"TCP_TRUSTED=\"yes\"\n", true, false},
      {"TCP_TRUSTED=no\n", false, false}, {"TCP_TRUSTED=\n", false, false},
      {"BBS_DIR=/x\n", false, false},     {"TCP_TRUSTED=YES\n", false, true},
      {"TCP_TRUSTED=1\n", false, true},   {"TCP_TRUSTED=yes\nTCP_TRUSTED=maybe\n", false, true},
  };
  for (const Case& c : cases) {
    std::string refused;
    EXPECT_EQ(front::trusted_callers(c.text, "/etc/default/quendel-list", refused), c.trusted) << c.text;
    EXPECT_EQ(refused.empty(), !c.refused) << c.text << refused;
  }
  // The loop only asks whether there is a message; its wording, with the value and the file, is
  // checked once here.
  std::string refused;
  front::trusted_callers("TCP_TRUSTED=1\n", "/etc/default/quendel-list", refused);
  EXPECT_EQ(refused,
            "TCP_TRUSTED '1' in '/etc/default/quendel-list' is neither yes nor no: a typed call changes no "
            "user list file.");
}
