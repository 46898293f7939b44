#pragma once

#include <string_view>

namespace zarured::ui {

// What the window asks of the desktop around it, beside what it draws (Painter): the browser, a
// terminal, the clipboard. The window shell provides it; tests use a recording double.
class Desktop {
 public:
  virtual ~Desktop() = default;

  // Asks the platform to open `url` in the default web browser.
  virtual void open_url(std::string_view url) = 0;
  // Opens a terminal window of the operating system with a shell in container `id` (the daemon's
  // full ID; anything else opens nothing and writes why).
  virtual void open_terminal(std::string_view id) = 0;
  // Puts `text` on the system's clipboard.
  virtual void copy_to_clipboard(std::string_view text) = 0;
};

}  // namespace zarured::ui
