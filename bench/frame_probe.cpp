// Loaded with LD_PRELOAD into a GLFW program: appends the wall-clock time (microseconds since the
// epoch) of every frame shown, right after glfwSwapBuffers returns, as one line to the file named by
// ZARURED_FRAME_LOG. scripts/bench.sh reads the first line (time to the first frame) and counts lines
// (frames drawn during a pull).

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

struct GLFWwindow;

namespace {

using SwapBuffers = void (*)(GLFWwindow*);

int open_log() {
  const char* path = std::getenv("ZARURED_FRAME_LOG");
  return path == nullptr ? -1 : open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void glfwSwapBuffers(GLFWwindow* window) {
  static const auto real = reinterpret_cast<SwapBuffers>(dlsym(RTLD_NEXT, "glfwSwapBuffers"));
  static const int log = open_log();
  real(window);
  if (log < 0) {
    return;
  }
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  char line[32];
  const int length = std::snprintf(line, sizeof line, "%lld\n",
                                   static_cast<long long>(now.tv_sec) * 1'000'000LL + now.tv_nsec / 1'000);
  if (length > 0) {
    (void)!write(log, line, static_cast<std::size_t>(length));
  }
}
