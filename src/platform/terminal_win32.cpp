#ifdef _WIN32

#include "platform/terminal.hpp"

#include <cstdlib>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "platform/output.hpp"
#include "platform/process.hpp"

namespace zarured::platform {

bool open_container_terminal(std::string_view id) {
  if (!is_container_id(id)) {
    error_line("failed to open a terminal: not a container ID (64 lower-case hexadecimal digits)");
    return false;
  }
  try {
    // docker.exe, found first in the program's own folder, is a console program: in a console
    // window of its own it is the terminal.
    const bool docker_host_set = _wgetenv(L"DOCKER_HOST") != nullptr;
    spawn_in_console("docker", docker_cli_shell_args(id, docker_host_set)).release();
  } catch (const std::exception& e) {
    error_line(std::string("failed to open a terminal: ") + e.what());
    return false;
  }
  return true;
}

}  // namespace zarured::platform

#endif  // _WIN32
