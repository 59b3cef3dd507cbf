// list-over-tcp: the TCP front. systemd (a socket with Accept=yes) or inetd
// starts it for each connection, its standard input and output on the
// socket. It asks for a call, reads one line as a line-mode telnet server
// does, and runs start-list beside it for that call and user record -1 (no
// user's, so the closing line names nobody), with LIST_TELNET set, so that
// list sends each data byte 0xFF as IAC IAC. ONLY BEHIND THE BBS'S OWN LOGIN: anyone
// who reaches the port can type any call and read that user's personal mail
// headers. Its setting: TCP_TIMEOUT in /etc/default/quendel-list (below its
// install's prefix, or the file LIST_DEFAULTS names); LIST_TCP_TIMEOUT in the
// environment wins.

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
#include "dos/syslog.h"
#include "files/user_list.h"
#include "front/call_line.h"
#include "front/settings.h"

namespace {

// Who is at the other end of standard input, for the log.
std::string peer_of(int fd) {
  struct sockaddr_storage at = {};
  socklen_t size = sizeof at;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0)
    return errno == ENOTSOCK ? "standard input (no socket)" : std::string("an unknown peer (") + std::strerror(errno) + ")";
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

// What the caller typed, quoted for the log as list quotes a rejected call
// (the log itself shows control bytes as '?').
std::string quoted(const std::string& typed) {
  return "\"" + typed.substr(0, 64) + (typed.size() > 64 ? "...\"" : "\"");
}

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

  void log(int level, const std::string& text) const { dos::log_message(level, "list", "list-over-tcp: " + peer + ": " + text); }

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
CallLine::State read_call(Caller& caller, CallLine& line, int seconds, int& error) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += seconds;
  char buf[4096];
  while (line.state() == CallLine::State::kReading) {
    struct pollfd ready = {0, POLLIN, 0};
    int n = poll(&ready, 1, ms_until(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return CallLine::State::kReading;
    ssize_t got = n < 0 ? -1 : read(0, buf, sizeof buf);
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got <= 0) {
      error = got < 0 ? errno : 0;
      return error != 0 ? CallLine::State::kNothing : line.end_of_input();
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

// start-list in the directory this program was started from, as the
// kernel was given its path (no /proc needed).
std::string start_list_path() {
  const char* self = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  std::string path = self != nullptr ? self : "";
  size_t slash = path.rfind('/');
  return (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/start-list";
}

// The settings file: the one LIST_DEFAULTS names, else that of the install
// this program belongs to (the package's /etc/default/quendel-list, or the
// one below another prefix), as start-list beside it reads.
std::string settings_path() {
  const char* named = std::getenv("LIST_DEFAULTS");
  if (named != nullptr && *named != '\0') return named;
  const char* self = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
  return installed_settings(self != nullptr ? self : "", LIST_INSTALL_LIBEXECDIR, LIST_INSTALL_SYSCONFDIR);
}

// Hands the line to start-list, which has list check it as a call: a bad
// call is refused in list's own words, after LIST.CFG. The front waits for
// it, so that the connection is closed only once the listing is out.
void list_for(Caller& caller, std::string typed) {
  bool has_nul = typed.find('\0') != std::string::npos;
  // No NUL can stand in an argument: a '?' takes its place, and no call holds one.
  std::replace(typed.begin(), typed.end(), '\0', '?');
  std::string call;
  bool is_call = !has_nul && parse_call(typed, call);
  caller.log(LOG_INFO, "call " + quoted(typed) + (is_call ? ": listed" : ": refused (no call)"));
  std::string program = start_list_path();
  std::string arguments[] = {program, typed, "x", "0", "-1"};  // user record -1 is no user's
  char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), arguments[3].data(),
                  arguments[4].data(), nullptr};
  caller.out.flush();
  // The front ignores SIGPIPE; what it starts gets the default back.
  posix_spawnattr_t attributes;
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // Asked first: where posix_spawn cannot report a failed exec (qemu-user's
  // emulated vfork), a missing start-list would otherwise pass for a run.
  int e = access(program.c_str(), X_OK) != 0 ? errno
                                             : posix_spawn(&pid, program.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (e != 0) {
    caller.tell("Couldn't start '" + program + "'.");
    caller.log(LOG_ERR, "couldn't start '" + program + "' (" + std::strerror(e) + ")");
    return;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

void run(Caller& caller) {
  TimeLimit limit = time_limit(std::getenv("LIST_TCP_TIMEOUT"), settings_path());
  if (!limit.refused.empty()) caller.log(LOG_WARNING, limit.refused);
  caller.out.put_dos("Call: ");
  caller.out.flush();
  CallLine line;
  int error = 0;
  switch (read_call(caller, line, limit.seconds, error)) {
    case CallLine::State::kReading: {
      std::string within = std::to_string(limit.seconds) + (limit.seconds == 1 ? " second" : " seconds");
      caller.tell("No call was typed within " + within + ".");
      caller.log(LOG_NOTICE, "call " + quoted(line.text()) + ": timed out (" + within + ")");
      return;
    }
    case CallLine::State::kNothing:
      caller.log(LOG_NOTICE, "call " + quoted(line.text()) + ": hung up" +
                                 (error != 0 ? std::string(" (") + std::strerror(error) + ")" : ""));
      return;
    case CallLine::State::kTooLong:
      caller.tell("The call is too long.");
      caller.log(LOG_NOTICE, "call " + quoted(line.text()) + ": refused (a line of more than " +
                                 std::to_string(CallLine::kMaxLength) + " bytes)");
      return;
    case CallLine::State::kEnded:
      return list_for(caller, line.text());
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
