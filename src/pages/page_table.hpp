#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "app/message.hpp"
#include "jobs/daemon_lists.hpp"
#include "pages/page_view.hpp"

namespace zarured::pages {

// One page: all that the navigation panel, the keyboard and the frame know of it.
struct PageRow {
  app::Page page;
  std::string_view caption;  // of its navigation button
  char key;                  // Ctrl+key does what the button does
  std::string_view heading;  // drawn by the frame at the top of the central panel
  // The daemon's list it shows: fetched when the page is chosen and, while it is shown, again on
  // the daemon's events (jobs/daemon_lists.hpp).
  std::optional<jobs::DaemonList> list;
  // Makes the page's view, with its state, once per window.
  std::unique_ptr<PageView> (*make)();
};

// Every page, in the navigation panel's order, which is that of app::Page.
[[nodiscard]] std::span<const PageRow> page_table();

// The row of `page`.
[[nodiscard]] const PageRow& page_row(app::Page page);

// The lists the page `page` shows (none or one).
[[nodiscard]] jobs::ListSet shown_lists(app::Page page);

}  // namespace zarured::pages
