#include "platform/terminal.hpp"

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
  // The Debian alternative for the desktop's terminal: "-e" and the program, then its
  // arguments one by one, no shell string.
  std::vector<std::string> args{"-e", "wsl"};
  for (auto& arg : container_shell_args(id)) {
    args.push_back(std::move(arg));
  }
  try {
    spawn("x-terminal-emulator", args).release();
  } catch (const std::exception& e) {
    error_line(std::string("failed to open a terminal: ") + e.what());
    return false;
  }
  return true;
}

}  // namespace zarured::platform
