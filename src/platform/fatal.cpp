#include "platform/fatal.hpp"

#include <cstdlib>
#include <string>

#include "platform/output.hpp"

namespace zarured::platform {

void fatal(std::string_view message, std::string_view cause) noexcept {
  std::string line(message);
  line += ": ";
  line += cause;
  error_line(line);
  // Worker threads may still run: end without running static destructors under them.
  std::_Exit(fatal_exit_status);
}

}  // namespace zarured::platform
