#include "pages/frame.hpp"

#include <utility>

#include "pages/pages.hpp"

namespace zarured::pages {

namespace {

constexpr ui::SidePanel left_panel{.id = "left_panel", .default_width = 200.0F, .min_width = 96.0F};

}  // namespace

void frame(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui) {
  app::drain_messages(app);

  painter.begin_side_panel(left_panel);
  navigation(painter, NavigationInputs{app.tx, app.docker, app.executor, ui}, app.page);
  painter.end_side_panel();

  painter.begin_central_panel();
  switch (app.page) {
    case app::Page::Store:
      store_page(app, painter, ui);
      break;
    case app::Page::Installed:
      installed_page(app, painter, ui);
      break;
    case app::Page::Instances:
      instances_page(app, painter);
      break;
    case app::Page::Network:
      network_page(app, painter, ui);
      break;
  }
  painter.end_central_panel();
}

WindowApp::WindowApp(std::unique_ptr<app::ZaruredApp> app) : app_(std::move(app)) {}

void WindowApp::update(ui::Painter& painter, const ui::ContextRef& ui) { frame(*app_, painter, ui); }

}  // namespace zarured::pages
