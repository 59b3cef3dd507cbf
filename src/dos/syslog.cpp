// One datagram to /dev/log per error: no library state, nothing that blocks.

#include "dos/syslog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <string>

namespace dos {

void log_error(const char* ident, std::string_view text) {
  // <11>: facility user (1) times 8, plus priority err (3).
  char stamp[32] = "";
  std::time_t now = std::time(nullptr);
  struct tm tm;
  if (localtime_r(&now, &tm) != nullptr) std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &tm);
  std::string message = "<11>" + std::string(stamp) + " " + ident + "[" + std::to_string(getpid()) + "]: ";
  for (char c : text.substr(0, 1024)) {
    unsigned char u = static_cast<unsigned char>(c);
    message += u >= 0x20 && u < 0x7F ? c : '?';
  }
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  struct sockaddr_un to = {};
  to.sun_family = AF_UNIX;
  std::strcpy(to.sun_path, "/dev/log");
  sendto(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to),
         sizeof to);
  ::close(fd);
}

}  // namespace dos
