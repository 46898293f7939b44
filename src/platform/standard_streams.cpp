#include "platform/standard_streams.hpp"

#include <cstdio>


#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <utility>

#include "platform/trace_log.hpp"
#else
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#endif

namespace zarured::platform {

void guard_standard_streams() noexcept {
#ifdef _WIN32
  // A windowed program started without a console has no standard output or
  // error (the C runtime then gives the streams no descriptor). They are
  // pointed at the null device, so that writing to them is certain to do
  // nothing, and what is written to them goes to the trace log instead.
  for (const auto& [stream, id] : {std::pair{stdout, STD_OUTPUT_HANDLE}, std::pair{stderr, STD_ERROR_HANDLE}}) {
    const HANDLE handle = GetStdHandle(id);
    if (_fileno(stream) < 0 || handle == nullptr || handle == INVALID_HANDLE_VALUE) {
      static_cast<void>(std::freopen("NUL", "wb", stream));
      trace_stream(stream);
    }
    // Lines end in a single line feed, as on every other platform.
    if (_fileno(stream) >= 0) {
      static_cast<void>(_setmode(_fileno(stream), _O_BINARY));
    }
  }
#else
  std::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1) {
      const int null_fd = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (null_fd != -1 && null_fd != fd) {
        dup2(null_fd, fd);
        close(null_fd);
      }
    }
  }
#endif
}

}  // namespace zarured::platform
