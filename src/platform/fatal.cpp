#include "platform/fatal.hpp"

#include <string>

#include "platform/output.hpp"
#include "platform/process_exit.hpp"

namespace zarured::platform {

void fatal(std::string_view message, std::string_view cause) noexcept {
  std::string line(message);
  line += ": ";
  line += cause;
  error_line(line);
  // Worker threads may still run: end without running static destructors under them.
  end_process(fatal_exit_status);
}

}  // namespace zarured::platform
