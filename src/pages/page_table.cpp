/*
 * Keeps one constant row per page and answers lookups in it: page_row uses the enum's value as an
 * index, and shown_lists turns a row's optional list into a set. The checks at compile time tie
 * row order to enum values, so a lookup needs no search.
 */
#include "pages/page_table.hpp"

#include <array>
#include <cstddef>

#include "pages/installed_page.hpp"
#include "pages/instances_page.hpp"
#include "pages/network_page.hpp"
#include "pages/store_page.hpp"
#include "pages/volumes_page.hpp"

namespace zarured::pages {

namespace {

template <class View>
std::unique_ptr<PageView> make_view() {
  return std::make_unique<View>();
}

constexpr std::array<PageRow, 5> pages{{
    {app::Page::Store, "Store", '1', "Store page", std::nullopt, make_view<StorePage>},
    {app::Page::Installed, "Installed", '2', "Installed page", jobs::DaemonList::Images, make_view<InstalledPage>},
    {app::Page::Instances, "Instances", '3', "Instances page", jobs::DaemonList::Containers,
     make_view<InstancesPage>},
    {app::Page::Network, "Network", '4', "Network", std::nullopt, make_view<NetworkPage>},
    {app::Page::Volumes, "Volumes", '5', "Volumes page", jobs::DaemonList::Volumes, make_view<VolumesPage>},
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
// Volumes is 4 and there are 5 rows, so a row added or dropped alone stops the build.
static_assert(static_cast<std::size_t>(app::Page::Volumes) + 1 == pages.size());

}  // namespace

std::span<const PageRow> page_table() { return pages; }

// at() throws std::out_of_range for a value without a row instead of reading past the array.
const PageRow& page_row(app::Page page) { return pages.at(static_cast<std::size_t>(page)); }

jobs::ListSet shown_lists(app::Page page) {
  const PageRow& row = page_row(page);
  return row.list ? jobs::list_set(*row.list) : jobs::ListSet();
}

}  // namespace zarured::pages
