// One datagram to the log socket per line, or one stream connection where the
// log listens on a stream: no library state, nothing that blocks.

#include "dos/syslog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace dos {

namespace {

const char* log_socket() {
  // A test suite, a chroot or a second BBS on the machine names its own, so
  // that its lines stay out of the machine's log.
  const char* named = std::getenv("LIST_LOG_SOCKET");
  return named != nullptr && *named != '\0' ? named : "/dev/log";
}

// A log daemon that listens on a stream socket gets the line as the C
// library's syslog sends it there: one connection, the line ended by a NUL.
// Nothing waits: a daemon that cannot take the line at once loses it.
void send_by_stream(const sockaddr_un& to, std::string message) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  message += '\0';
  if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0)
    send(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  ::close(fd);
}

// The line as the C library's syslog sends it, so that any log daemon reads
// it: the priority (facility user, at the level: <11> for an error), the
// time, the ident and the process, then the text in plain ASCII.
std::string log_line(int level, const char* ident, std::string_view text) {
  char stamp[32] = "";
  std::time_t now = std::time(nullptr);
  struct tm tm;
  if (localtime_r(&now, &tm) != nullptr) std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &tm);
  std::string message = "<";
  message.append(std::to_string(LOG_USER | level)).append(">").append(stamp).append(" ").append(ident);
  message.append("[").append(std::to_string(getpid())).append("]: ");
  for (char c : text.substr(0, 1024)) {
    unsigned char u = static_cast<unsigned char>(c);
    message += u >= 0x20 && u < 0x7F ? c : '?';
  }
  return message;
}

}  // namespace

void log_message(int level, const char* ident, std::string_view text) {
  struct sockaddr_un to = {};
  to.sun_family = AF_UNIX;
  const char* name = log_socket();
  // A name too long for a socket's address is no socket: cut, it could name another.
  if (std::strlen(name) >= sizeof to.sun_path) return;
  std::strcpy(to.sun_path, name);
  const std::string message = log_line(level, ident, text);
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  ssize_t sent = sendto(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                        reinterpret_cast<sockaddr*>(&to), sizeof to);
  int why = sent < 0 ? errno : 0;
  ::close(fd);
  if (why == EPROTOTYPE) send_by_stream(to, message);
}

}  // namespace dos
