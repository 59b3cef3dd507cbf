// list-over-tcp: the TCP front. systemd (a socket with Accept=yes) or inetd
// starts it for each connection, its standard input and output on the
// socket. It asks for a call, reads one line as a line-mode telnet server
// does, and runs start-list beside it for that call and user record -1 (no
// user's, so the closing line names nobody), with LIST_TELNET set, so that
// list sends each data byte 0xFF as IAC IAC. ONLY BEHIND THE BBS'S OWN LOGIN: anyone
// who reaches the port can type any call and read that user's personal mail
// headers. Its settings: TCP_TIMEOUT, TCP_STALL and TCP_TRUSTED in
// /etc/default/quendel-list (below its install's prefix, or the file
// LIST_DEFAULTS names); LIST_TCP_TIMEOUT and LIST_TCP_STALL in the
// environment win. list writes to the caller itself: the front tells it the
// stall limit (LIST_STALL) and, unless the typed call is trusted, that it may
// change nothing in the list directory (LIST_UNTRUSTED).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "dos/console.h"
#include "dos/cp437.h"
#include "dos/front_status.h"
#include "dos/syslog.h"
#include "files/text_rules.h"
#include "files/user_list.h"
#include "front/call_line.h"
#include "front/settings.h"

namespace {

// Who is at the other end of standard input, for the log.
std::string peer_of(int fd) {
  struct sockaddr_storage at = {};
  socklen_t size = sizeof at;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0)
    return errno == ENOTSOCK ? "standard input (no socket)"
                             : std::string("an unknown peer (") + std::strerror(errno) + ")";
  char text[INET6_ADDRSTRLEN] = "";
  if (at.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(at);
    inet_ntop(AF_INET, &in.sin_addr, text, sizeof text);
    return std::string(text) + " port " + std::to_string(ntohs(in.sin_port));
  }
  if (at.ss_family == AF_INET6) {
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(at);
    inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text);
    return std::string(text) + " port " + std::to_string(ntohs(in6.sin6_port));
  }
  return at.ss_family == AF_UNIX ? "a local socket" : "a peer of address family " + std::to_string(at.ss_family);
}

// The line without the blanks and TABs around it, which the caller cannot see
// and no call holds.
std::string without_blanks(const std::string& typed) {
  size_t first = typed.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return typed.substr(first, typed.find_last_not_of(" \t") - first + 1);
}

// "1 second", "60 seconds".
std::string seconds_text(int seconds) { return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds"); }

// Milliseconds from now until `deadline`, 0 once it has passed.
int ms_until(const timespec& deadline) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long ms = (deadline.tv_sec - now.tv_sec) * 1000LL + (deadline.tv_nsec - now.tv_nsec) / 1000000;
  return ms > 0 ? int(ms) : 0;
}

// The connection: its data, its telnet answers, and the sysop's log line about it.
struct Caller {
  std::string peer = peer_of(0);
  dos::Console out{1};
  dos::Console commands{1};  // telnet commands: their IAC is no data byte to double

  Caller() { out.set_telnet(true); }

  void log(int level, const std::string& text) const {
    dos::log_message(level, "list", "list-over-tcp: " + peer + ": " + text);
  }

  // An error as list writes it: CR CR LF, a blank, the black square of code page 437.
  void tell(const std::string& text) {
    out.put(std::string("\r\n ") + cp437::kBlackSquare + "Error: " + text + "\r\n");
    out.flush();
  }

  // Ends the connection so that what was sent arrives: closed with unread
  // input (a flood, keys typed ahead), the socket would be reset, and a
  // reset can throw away the caller's last bytes unread. So the front's
  // side is shut first and the caller's rest read away, for 2 s at most.
  void close() {
    out.flush();
    if (shutdown(1, SHUT_WR) != 0) return;  // no socket: nothing to reset
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += 2;
    char buf[4096];
    for (int wait; (wait = ms_until(deadline)) > 0;) {
      struct pollfd ready = {0, POLLIN, 0};
      int n = poll(&ready, 1, wait);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || read(0, buf, sizeof buf) <= 0) return;
    }
  }
};

// Reads the line in blocks until it ends or the time is up (kReading then);
// the telnet answers go out as they come. A failed read sets `error` and
// counts as the end of input.
front::CallLine::State read_call(Caller& caller, front::CallLine& line, int seconds, int& error) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += seconds;
  char buf[4096];
  while (line.state() == front::CallLine::State::kReading) {
    struct pollfd ready = {0, POLLIN, 0};
    int n = poll(&ready, 1, ms_until(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return front::CallLine::State::kReading;
    ssize_t got = n < 0 ? -1 : read(0, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) {
      error = got < 0 ? errno : 0;
      return error != 0 ? front::CallLine::State::kNothing : line.end_of_input();
    }
    std::string replies;
    line.feed(std::string_view(buf, size_t(got)), replies);
    if (!replies.empty()) {
      caller.commands.put_dos(replies);
      caller.commands.flush();
    }
  }
  return line.state();
}

// This program's own path, every symbolic link resolved (realpath reads the
// links themselves, so no /proc is needed), so that a link to the front (an
// inetd line naming /usr/local/sbin/list-over-tcp) finds the files beside
// the program; the path the kernel was given when that fails.
std::string own_path() {
  const char* self = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  if (self == nullptr) return "";
  char* real = realpath(self, nullptr);
  if (real == nullptr) return self;
  std::string path = real;
  free(real);
  return path;
}

// start-list in the directory this program is in.
std::string start_list_path() {
  std::string path = own_path();
  size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/start-list";
}

// The settings file: the one LIST_DEFAULTS names, else that of the install
// this program belongs to (the package's /etc/default/quendel-list, or the
// one below another prefix), as start-list beside it reads.
std::string settings_path() {
  const char* named = std::getenv("LIST_DEFAULTS");
  if (named != nullptr && *named != '\0') return named;
  return front::installed_settings(own_path(), LIST_INSTALL_LIBEXECDIR, LIST_INSTALL_SYSCONFDIR);
}

// The connection's line once the run is over, from how start-list or list ended.
void log_outcome(const Caller& caller, const std::string& typed, int status, int stall_seconds) {
  const std::string call = "call " + files::quoted_for_log(typed) + ": ";
  if (!WIFEXITED(status)) {
    caller.log(LOG_ERR, call + "failed (list ended by signal " + std::to_string(WTERMSIG(status)) + ")");
    return;
  }
  switch (dos::FrontStatus(WEXITSTATUS(status))) {
    case dos::FrontStatus::kListed: return caller.log(LOG_INFO, call + "listed");
    case dos::FrontStatus::kStalled:
      return caller.log(LOG_NOTICE,
                        call + "stalled (no byte of the listing taken for " + seconds_text(stall_seconds) + ")");
    case dos::FrontStatus::kCallerLeft: return caller.log(LOG_NOTICE, call + "caller left during the listing");
    case dos::FrontStatus::kRefused: return caller.log(LOG_NOTICE, call + "refused (no call)");
    case dos::FrontStatus::kFailed: return caller.log(LOG_NOTICE, call + "failed (list's error is logged)");
    case dos::FrontStatus::kStartFailed:
      return caller.log(LOG_ERR, call + "start failed (start-list's error is logged)");
  }
  caller.log(LOG_ERR, call + "failed (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
}

// Starts start-list for the typed call and user record -1 (no user's); 0,
// or the errno of the failure. The front ignores SIGPIPE; what it starts
// gets the default back.
int spawn_start_list(const std::string& program, std::string typed, pid_t& pid) {
  std::string arguments[] = {program, std::move(typed), "x", "0", "-1"};
  char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(),
                  arguments[3].data(), arguments[4].data(), nullptr};
  posix_spawnattr_t attributes;
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // Asked first: where posix_spawn cannot report a failed exec (qemu-user's
  // emulated vfork), a missing start-list would otherwise pass for a run.
  int e = access(program.c_str(), X_OK) != 0 ? errno
                                             : posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  return e;
}

// Hands the line to start-list, which has list check it as a call: a bad
// call is refused in list's own words, after LIST.CFG. The front waits for
// it, so that the connection is closed only once the listing is out, and
// logs the connection's line once it knows how the run ended.
void list_for(Caller& caller, std::string typed, int stall_seconds) {
  // No call holds a NUL and no argument can carry one (cut there, "PA3XYZ-" and a NUL would pass for
  // PA3XYZ): such a line is refused here, before list, in list's words.
  if (typed.find('\0') != std::string::npos) {
    std::replace(typed.begin(), typed.end(), '\0', '?');
    caller.tell(files::kNoCallAnswer);
    caller.log(LOG_NOTICE, "call " + files::quoted_for_log(typed) + ": refused (no call)");
    return;
  }
  const std::string program = start_list_path();
  caller.out.flush();
  pid_t pid = 0;
  if (int e = spawn_start_list(program, typed, pid); e != 0) {
    caller.tell("Couldn't start '" + program + "'.");
    caller.log(LOG_ERR, "call " + files::quoted_for_log(typed) + ": start failed (couldn't start '" + program +
                            "': " + std::strerror(e) + ")");
    return;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  log_outcome(caller, typed, status, stall_seconds);
}

// What list is told for every start, whatever the environment held: the
// caller's stall limit, and whether the call typed is taken on trust.
void tell_list(int stall_seconds, bool trusted) {
  setenv("LIST_STALL", std::to_string(stall_seconds).c_str(), 1);
  if (trusted) unsetenv("LIST_UNTRUSTED");
  else setenv("LIST_UNTRUSTED", "1", 1);
}

// The front's settings for this connection.
struct Settings {
  int typing_seconds;  ///< for the caller to type the call
  int stall_seconds;   ///< for a caller who takes no byte of the listing
  bool trusted;        ///< the typed call is taken on trust
};

// Reads the settings file and the environment; what was refused is logged
// and its default used, so that a mistyped setting never stops a caller.
Settings read_settings(const Caller& caller) {
  const std::string path = settings_path();
  std::string unread;
  const std::string text = front::settings_text(path, unread);
  if (!unread.empty()) caller.log(LOG_WARNING, unread);
  front::TimeLimit limit = front::time_limit(front::kTypingTime, std::getenv(front::kTypingTime.variable), text, path);
  if (!limit.refused.empty()) caller.log(LOG_WARNING, limit.refused);
  front::TimeLimit stall = front::time_limit(front::kStallTime, std::getenv(front::kStallTime.variable), text, path);
  if (!stall.refused.empty()) caller.log(LOG_WARNING, stall.refused);
  std::string not_trust;
  bool trusted = front::trusted_callers(text, path, not_trust);
  if (!not_trust.empty()) caller.log(LOG_WARNING, not_trust);
  return {limit.seconds, stall.seconds, trusted};
}

void run(Caller& caller) {
  const Settings settings = read_settings(caller);
  tell_list(settings.stall_seconds, settings.trusted);
  caller.out.put_dos("Call: ");
  caller.out.flush();
  front::CallLine line;
  int error = 0;
  switch (read_call(caller, line, settings.typing_seconds, error)) {
    case front::CallLine::State::kReading: {
      std::string within = seconds_text(settings.typing_seconds);
      caller.tell("No call was typed within " + within + ".");
      caller.log(LOG_NOTICE, "call " + files::quoted_for_log(line.text()) + ": timed out (" + within + ")");
      return;
    }
    case front::CallLine::State::kNothing:
      caller.log(LOG_NOTICE, "call " + files::quoted_for_log(line.text()) + ": hung up" +
                                 (error != 0 ? std::string(" (") + std::strerror(error) + ")" : ""));
      return;
    case front::CallLine::State::kTooLong:
      caller.tell("The call is too long.");
      caller.log(LOG_NOTICE, "call " + files::quoted_for_log(line.text()) + ": refused (a line of more than " +
                                 std::to_string(front::CallLine::kMaxLength) + " bytes)");
      return;
    case front::CallLine::State::kEnded: return list_for(caller, without_blanks(line.text()), settings.stall_seconds);
  }
}

}  // namespace

int main() {
  // A caller who has gone is a failed write, not the end of the front.
  signal(SIGPIPE, SIG_IGN);
  // start-list passes it on: list doubles each 0xFF it writes, as this telnet server does.
  setenv("LIST_TELNET", "1", 1);
  Caller caller;
  run(caller);
  caller.close();
  return 0;
}
