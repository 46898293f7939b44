#pragma once

#include <chrono>
#include <memory>

namespace zarured::ui {

// The window's shared handle through which any thread can ask for a new frame.
class Context {
 public:
  virtual ~Context() = default;
  // Thread-safe; returns at once. The next frame comes soon even when the user does nothing.
  virtual void request_repaint() = 0;
  // Asks for a frame no later than `delay` from now, even when nothing else happens; the
  // earliest of such requests counts. Meant for the frame itself (a line that changes with
  // time): the window sees it before it next goes to sleep.
  virtual void request_repaint_after(std::chrono::steady_clock::duration delay) = 0;
};

using ContextRef = std::shared_ptr<Context>;

}  // namespace zarured::ui
