#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "app/zarured_app.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"

namespace zarured::pages {

// The daemon's list that a page shows: fetched when the page is chosen and, while it is shown,
// fetched again on the daemon's events.
enum class DaemonList : std::uint8_t { None, Images, Containers };

// Draws a page's content; the frame has drawn its heading above.
using DrawPage = void (*)(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui);

// One page: all that the navigation panel, the keyboard and the frame know of it.
struct PageRow {
  app::Page page;
  std::string_view caption;  // of its navigation button
  char key;                  // Ctrl+key does what the button does
  std::string_view heading;  // drawn by the frame at the top of the central panel
  DrawPage draw;
  DaemonList list;
};

// Every page, in the navigation panel's order, which is that of app::Page.
[[nodiscard]] std::span<const PageRow> page_table();

// The row of `page`.
[[nodiscard]] const PageRow& page_row(app::Page page);

}  // namespace zarured::pages
