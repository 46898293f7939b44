#include "pages/navigation.hpp"

#include "pages/page_table.hpp"

namespace zarured::pages {

void show_page(app::ZaruredApp& app, const ui::ContextRef& ui, app::Page page) {
  app.page = page;
  if (const auto list = page_row(page).list) {
    app::commands(app, ui).fetch_list(*list);
  }
}

void start_engine_watch(app::ZaruredApp& app, const ui::ContextRef& ui) {
  app.engine_watch.emplace(app::commands(app, ui).watch_engine(app.engine_run == app::EngineRun::Starting));
  app.engine_watch->want(shown_lists(app.page));
}

void navigation(ui::Painter& painter, app::ZaruredApp& app, const ui::ContextRef& ui) {
  for (const PageRow& row : page_table()) {
    // A click and its shortcut do the same; both are read every frame.
    const bool clicked = painter.button(row.caption);
    const bool pressed = painter.shortcut(row.key);
    if (clicked || pressed) {
      // The loop goes on after a hit: with Ctrl+2 and Ctrl+3 in one frame, both lists are fetched
      // and Instances stays shown.
      show_page(app, ui, row.page);
    }
  }
}

}  // namespace zarured::pages
