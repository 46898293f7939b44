/*
 * Guards the standard descriptors, except on Windows, and forwards error text.
 */
#include "startup/standard_streams.hpp"

#include "jobs/job.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#endif

namespace zarured::startup {

void guard_standard_streams() noexcept {
#ifndef _WIN32
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      const int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      // open takes the lowest free number: with 0 closed it returns 0 itself, which must stay
      // open.
      if (null_fd != -1 && null_fd != fd) {
        dup2(null_fd, fd);
        close(null_fd);
      }
    }
  }
#endif
}

void error_line(std::string_view text) noexcept { jobs::write_diagnostic(text); }

}  // namespace zarured::startup
