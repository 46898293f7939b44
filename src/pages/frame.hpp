#pragma once

#include <memory>

#include "app/zarured_app.hpp"
#include "ui/app.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"

namespace zarured::pages {

// One frame: applies the waiting messages, then draws the navigation panel in the left side
// panel and the current page, under its heading, in the central panel, with the status line
// (the last failure, until clicked) at its bottom.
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
