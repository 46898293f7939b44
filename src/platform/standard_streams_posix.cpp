/*
 * Ignores SIGPIPE, then opens the null device on each standard descriptor found closed.
 */
#include "platform/standard_streams.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace zarured::platform {

void guard_standard_streams() noexcept {
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      const int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      // open takes the lowest free number, often fd itself; closing that would undo the repair.
      if (null_fd != -1 && null_fd != fd) {
        dup2(null_fd, fd);
        close(null_fd);
      }
    }
  }
}

}  // namespace zarured::platform
