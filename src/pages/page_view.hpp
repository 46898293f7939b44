#pragma once

#include <string_view>

#include "app/commands.hpp"
#include "app/message.hpp"
#include "app/zarured_app.hpp"
#include "ui/context.hpp"
#include "ui/desktop.hpp"
#include "ui/painter.hpp"

namespace zarured::pages {

// What a page draws with and acts through, for one frame.
struct PageContext {
  app::ZaruredApp& app;
  ui::Painter& painter;
  ui::Desktop& desktop;
  const app::Commands& commands;
  const ui::ContextRef& ui;
};

// One page: its own state, its content (the frame around it, the heading and the status line,
// is drawn once for every page by frame()), and the messages meant for it.
class PageView {
 public:
  PageView() = default;
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;
  virtual ~PageView() = default;

  // Draws the page below its heading.
  virtual void draw_content(PageContext& context) = 0;
  // The line below the heading (the disk its list takes); empty for none.
  [[nodiscard]] virtual std::string_view heading_line(const app::ZaruredApp& /*app*/) const { return {}; }
  // Takes `message` when it is one of this page's own (app::PageMessage); false leaves it to others.
  virtual bool take(app::ZaruredApp& /*app*/, app::Message& /*message*/) { return false; }
  // A message of the shared state was applied: what the page keeps of the shared lists (a
  // selection) follows them at once.
  virtual void applied(const app::ZaruredApp& /*app*/) {}
  // The page is no longer shown: what it holds open only while shown (a log stream) goes.
  virtual void hidden() {}
};

}  // namespace zarured::pages
