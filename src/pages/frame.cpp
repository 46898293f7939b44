#include "pages/frame.hpp"

#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "pages/engine_update.hpp"
#include "pages/navigation.hpp"
#include "pages/page_table.hpp"

namespace zarured::pages {

namespace {

constexpr ui::SidePanel left_panel{.id = "left_panel", .default_width = 200.0F, .min_width = 96.0F};

}  // namespace

Rooms::Rooms() {
  for (const PageRow& row : page_table()) {
    views_.push_back(row.make());
  }
}

PageView& Rooms::view(app::Page page) { return *views_.at(static_cast<std::size_t>(page)); }

void deliver(app::ZaruredApp& app, Rooms& rooms, app::Message message) {
  const bool for_page = std::visit([](const auto& payload) { return app::PageMessage<std::decay_t<decltype(payload)>>; },
                                   message);
  if (!for_page) {
    app::apply(app, std::move(message));
    for (auto& view : rooms.views()) {
      view->applied(app);
    }
    return;
  }
  for (auto& view : rooms.views()) {
    if (view->take(app, message)) {
      return;
    }
  }
}

void drain_messages(app::ZaruredApp& app, Rooms& rooms) {
  for (app::Message& message : app.rx.drain()) {
    deliver(app, rooms, std::move(message));
  }
}

void frame(app::ZaruredApp& app, Rooms& rooms, ui::Painter& painter, ui::Desktop& desktop,
           const ui::ContextRef& ui) {
  drain_messages(app, rooms);
  const app::Commands& commands = app::commands(app, ui);
  // The engine is watched, and its events followed, from the first frame until the window closes,
  // except while the user has it stopped.
  if (app.follow_events && !app.engine_watch && app::engine_watch_wanted(app)) {
    start_engine_watch(app, ui);
  }

  painter.begin_side_panel(left_panel);
  navigation(painter, app, ui);
  painter.end_side_panel();
  // The page may be set by other means than a button: what the last one held open while shown
  // goes, and the watch's refreshes follow the new one.
  if (rooms.drawn != app.page) {
    rooms.view(rooms.drawn).hidden();
    rooms.drawn = app.page;
    if (app.engine_watch) {
      app.engine_watch->want(shown_lists(app.page));
    }
  }

  painter.begin_central_panel();
  PageContext context{app, painter, desktop, commands, ui};
  rooms.engine_line.draw(context);
  draw_engine_update(app, painter, ui);
  const PageRow& shown = page_row(app.page);
  PageView& view = rooms.view(app.page);
  painter.heading(shown.heading);
  if (const std::string_view line = view.heading_line(app); !line.empty()) {
    painter.label(line);
  }
  // The last failure stays at the bottom, whatever the page, until it is clicked away. Drawn
  // before the page, so that the page's lists leave it room.
  if (app.status && painter.status_line(*app.status)) {
    app.status.reset();
  }
  view.draw_content(context);
  painter.end_central_panel();
}

WindowApp::WindowApp(std::unique_ptr<app::ZaruredApp> app) : app_(std::move(app)) {}

void WindowApp::update(ui::Painter& painter, ui::Desktop& desktop, const ui::ContextRef& ui) {
  frame(*app_, rooms_, painter, desktop, ui);
}

}  // namespace zarured::pages
