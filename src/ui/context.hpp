#pragma once

#include <memory>

namespace zarured::ui {

// The window's shared handle through which any thread can ask for a new frame.
class Context {
 public:
  virtual ~Context() = default;
  // Thread-safe; returns at once. The next frame comes soon even when the user does nothing.
  virtual void request_repaint() = 0;
};

using ContextRef = std::shared_ptr<Context>;

}  // namespace zarured::ui
