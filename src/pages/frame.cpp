#include "pages/frame.hpp"

#include <utility>

#include "pages/page_table.hpp"
#include "pages/pages.hpp"

namespace zarured::pages {

namespace {

constexpr ui::SidePanel left_panel{.id = "left_panel", .default_width = 200.0F, .min_width = 96.0F};

}  // namespace

void frame(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui) {
  app::drain_messages(app);

  painter.begin_side_panel(left_panel);
  navigation(painter, app, ui);
  painter.end_side_panel();
  // The event stream is open only while the page whose list it keeps true is shown.
  if (app.list_follow && app.list_follow->page() != app.page) {
    app.list_follow.reset();
  }

  painter.begin_central_panel();
  const PageRow& shown = page_row(app.page);
  painter.heading(shown.heading);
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
