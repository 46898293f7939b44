#include "platform/open_url.hpp"

#include <exception>
#include <string>

#include "platform/output.hpp"
#include "platform/process.hpp"

namespace zarured::platform {

void open_in_browser(std::string_view url) {
  try {
    // One argument, no shell: the URL cannot become an option or a command.
    spawn("xdg-open", {std::string(url)}).release();
  } catch (const std::exception& e) {
    error_line(std::string("failed to open the browser: ") + e.what());
  }
}

}  // namespace zarured::platform
