#include "pages/frame.hpp"

#include <string_view>
#include <utility>

#include "pages/page_table.hpp"
#include "pages/pages.hpp"

namespace zarured::pages {

namespace {

constexpr ui::SidePanel left_panel{.id = "left_panel", .default_width = 200.0F, .min_width = 96.0F};

// The line below a list page's heading: the disk its list takes.
std::string_view heading_line(const app::ZaruredApp& app, DaemonList list) {
  switch (list) {
    case DaemonList::Images:
      return app.images_usage_line;
    case DaemonList::Containers:
      return app.containers_usage_line;
    case DaemonList::None:
      break;
  }
  return {};
}

}  // namespace

void frame(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui) {
  app::drain_messages(app);
  // The engine is watched, and its events followed, from the first frame until the window closes.
  if (app.follow_events && !app.engine_watch) {
    start_engine_watch(app, ui);
  }

  painter.begin_side_panel(left_panel);
  navigation(painter, app, ui);
  painter.end_side_panel();
  // The page may be set by other means than a button: the watch's refreshes follow it.
  app.shown_page->store(app.page, std::memory_order_relaxed);

  painter.begin_central_panel();
  if (!app.engine_line.empty()) {
    painter.label(app.engine_line);
  }
  const PageRow& shown = page_row(app.page);
  painter.heading(shown.heading);
  if (const std::string_view usage = heading_line(app, shown.list); !usage.empty()) {
    painter.label(usage);
  }
  // The last failure stays at the bottom, whatever the page, until it is clicked away. Drawn
  // before the page, so that the page's lists leave it room.
  if (app.status && painter.status_line(*app.status)) {
    app.status.reset();
  }
  shown.draw(app, painter, ui);
  painter.end_central_panel();
}

WindowApp::WindowApp(std::unique_ptr<app::ZaruredApp> app) : app_(std::move(app)) {}

void WindowApp::update(ui::Painter& painter, const ui::ContextRef& ui) { frame(*app_, painter, ui); }

}  // namespace zarured::pages
