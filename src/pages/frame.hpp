#pragma once

#include <memory>

#include "app/zarured_app.hpp"
#include "ui/app.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"

namespace zarured::pages {

// One frame: applies the waiting messages (the first frame also starts the engine watch,
// unless app.follow_events is off), then draws the navigation panel in the left side panel and,
// in the central panel, the engine line, the current page's heading with its disk usage line
// below it, and the page, with the status line (the last failure, until clicked) at its bottom.
void frame(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui);

// What the window drives: the application state, drawn by frame() once per frame.
class WindowApp final : public ui::App {
 public:
  explicit WindowApp(std::unique_ptr<app::ZaruredApp> app);
  void update(ui::Painter& painter, const ui::ContextRef& ui) override;

 private:
  std::unique_ptr<app::ZaruredApp> app_;
};

}  // namespace zarured::pages
