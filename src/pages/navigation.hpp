#pragma once

#include "app/zarured_app.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"

namespace zarured::pages {

// The buttons that choose the page, one per row of the page table, each also pressed with its
// Ctrl shortcut (show_page).
void navigation(ui::Painter& painter, app::ZaruredApp& app, const ui::ContextRef& ui);

// What a navigation button does: shows `page`. A page that shows one of the daemon's lists
// (page_table.hpp) also fetches it; the engine watch fetches it again when events change it.
void show_page(app::ZaruredApp& app, const ui::ContextRef& ui, app::Page page);

// Starts the engine watch (jobs::watch_engine), held in app.engine_watch until the window
// closes: the engine's state, and the lists the events change (the shown page's, the
// containers for the running count, the disk usage), come to the window as messages.
void start_engine_watch(app::ZaruredApp& app, const ui::ContextRef& ui);

}  // namespace zarured::pages
