#pragma once

#include <memory>
#include <vector>

#include "app/message.hpp"
#include "app/zarured_app.hpp"
#include "pages/engine_line.hpp"
#include "pages/page_view.hpp"
#include "ui/app.hpp"
#include "ui/context.hpp"
#include "ui/desktop.hpp"
#include "ui/painter.hpp"

namespace zarured::pages {

// The window's pages, one view per row of the page table, each with its own state, for as long
// as the window is open.
class Rooms {
 public:
  Rooms();

  [[nodiscard]] PageView& view(app::Page page);
  // The view of `page` as the type the page table makes for it.
  template <class View>
  [[nodiscard]] View& get(app::Page page) {
    return static_cast<View&>(view(page));
  }
  [[nodiscard]] std::vector<std::unique_ptr<PageView>>& views() { return views_; }

  // The page the central panel showed in the last frame.
  app::Page drawn = app::Page::Store;
  // The engine line above every page, and its popup.
  EngineLine engine_line;

 private:
  std::vector<std::unique_ptr<PageView>> views_;
};

// Hands one message to where it goes: a page's own (app::PageMessage) to the page that takes it,
// any other to the shared state (app::apply).
void deliver(app::ZaruredApp& app, Rooms& rooms, app::Message message);

// Hands on every waiting message, in the order sent.
void drain_messages(app::ZaruredApp& app, Rooms& rooms);

// One frame: hands on the waiting messages (the first frame also starts the engine watch,
// unless app.follow_events is off), then draws the navigation panel in the left side panel and,
// in the central panel, the engine line, the current page's heading with its line below it, and
// the page, with the status line (the last failure, until clicked) at its bottom.
void frame(app::ZaruredApp& app, Rooms& rooms, ui::Painter& painter, ui::Desktop& desktop,
           const ui::ContextRef& ui);

// What the window drives: the application state and its pages, drawn by frame() once per frame.
class WindowApp final : public ui::App {
 public:
  explicit WindowApp(std::unique_ptr<app::ZaruredApp> app);
  void update(ui::Painter& painter, ui::Desktop& desktop, const ui::ContextRef& ui) override;

 private:
  std::unique_ptr<app::ZaruredApp> app_;
  Rooms rooms_;
};

}  // namespace zarured::pages
