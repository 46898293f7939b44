#include "pages/page_table.hpp"

#include <array>
#include <cstddef>

#include "pages/pages.hpp"

namespace zarured::pages {

namespace {

constexpr std::array<PageRow, 4> pages{{
    {app::Page::Store, "Store", '1', "Store page",
     // The Store page keeps its own copy of the UI context for the pull it starts.
     [](app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui) { store_page(app, painter, ui); },
     DaemonList::None},
    {app::Page::Installed, "Installed", '2', "Installed page", installed_page, DaemonList::Images},
    {app::Page::Instances, "Instances", '3', "Instances page", instances_page, DaemonList::Containers},
    {app::Page::Network, "Network", '4', "Network", network_page, DaemonList::None},
}};

// page_row looks a page up by its number.
constexpr bool rows_in_page_order() {
  for (std::size_t index = 0; index < pages.size(); ++index) {
    if (static_cast<std::size_t>(pages[index].page) != index) {
      return false;
    }
  }
  return true;
}
static_assert(rows_in_page_order());
static_assert(static_cast<std::size_t>(app::Page::Network) + 1 == pages.size());

}  // namespace

std::span<const PageRow> page_table() { return pages; }

const PageRow& page_row(app::Page page) { return pages.at(static_cast<std::size_t>(page)); }

}  // namespace zarured::pages
