#pragma once

#include "ui/context.hpp"
#include "ui/desktop.hpp"
#include "ui/painter.hpp"

namespace zarured::ui {

// The application object that the window shell drives once per frame.
class App {
 public:
  virtual ~App() = default;
  virtual void update(Painter& painter, Desktop& desktop, const ContextRef& ui) = 0;
};

}  // namespace zarured::ui
