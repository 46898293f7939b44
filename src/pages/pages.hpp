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

// The pages' contents, each drawn by the frame below the page's heading.

// A field holding an image reference ("nextcloud:latest" at start) and "Do Request", which (as
// Enter in the field does) pulls it, and the progress of the pull started last. A text that is
// no reference is refused in the status line before any request. Owns its copy of the UI context.
void store_page(app::ZaruredApp& app, ui::Painter& painter, ui::ContextRef ui);

// "Remove unused" (after one question) and what it removed; the daemon's images, each with "Run",
// "Run..." and "Remove"; below them the daemon's refusal of a removal ("Remove anyway" when it may
// be forced) and the "Run..." form while they are open.
void installed_page(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui);

// The daemon's running containers (all of them with "Show stopped"), a "Stop" leading each running
// one; a click on a row's text selects it, and the selected container's pane shows below.
void instances_page(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui);

// The identity provider's base URL, "Submit", and the authorization link.
void network_page(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui);

}  // namespace zarured::pages
