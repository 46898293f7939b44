// Preloaded into a program by the start-up tests: leaves a mark, a file named by the
// process id in the folder ZARURED_EXIT_MARK, when the process runs its exit handlers
// and static destructors. Children inherit the preload and leave marks of their own.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

struct ExitMark {
  ExitMark() = default;
  ExitMark(const ExitMark&) = delete;
  ExitMark& operator=(const ExitMark&) = delete;
  ~ExitMark() {
    if (const char* folder = std::getenv("ZARURED_EXIT_MARK")) {
      const std::string path = std::string(folder) + "/" + std::to_string(::getpid());
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd >= 0) {
        ::close(fd);
      }
    }
  }
};

const ExitMark mark;

}  // namespace
