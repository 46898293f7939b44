#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/app.hpp"
#include "ui/context.hpp"

namespace zarured::ui {

struct WindowOptions {
  // Initial inner size in points; never larger than the largest monitor.
  int width = 640;
  int height = 480;
  // What Desktop::open_url and Desktop::open_terminal do (the clipboard is the window's own);
  // unset, nothing.
  std::function<void(std::string_view url)> open_url;
  std::function<void(std::string_view id)> open_terminal;
};

// Called once, after the window exists, with the window's repaint handle.
using AppCreator = std::function<std::unique_ptr<App>(const ContextRef&)>;

// Opens a window titled `title` and drives the created application once per
// frame until the window is closed. Frames are drawn only on input or a
// repaint request. Returns the toolkit's error description on failure.
[[nodiscard]] std::optional<std::string> run_native(const std::string& title, const WindowOptions& options,
                                                    const AppCreator& create);

}  // namespace zarured::ui
