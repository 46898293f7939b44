#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/log_pane.hpp"
#include "pages/page_view.hpp"
#include "pages/usage_view.hpp"

namespace zarured::pages {

// The container whose pane the Instances page shows: its ID, and where it is in the list.
struct Selection {
  std::string id;
  std::size_t index = 0;
};

// The daemon's running containers (all of them with "Show stopped") as a table (name, image,
// state, ports), a "Stop" leading each running one; a click on a row's text selects it, and the
// selected container's pane shows below, with its log.
class InstancesPage final : public PageView {
 public:
  void draw_content(PageContext& context) override;
  [[nodiscard]] std::string_view heading_line(const app::ZaruredApp& app) const override;
  void applied(const app::ZaruredApp& app) override;
  bool take(app::ZaruredApp& app, app::Message& message) override;
  void hidden() override;

  // Whether stopped containers are listed too; the selected container; whether its pane asks
  // "Stop and remove" (it asks once, after "Remove").
  bool show_stopped = false;
  std::optional<Selection> selected;
  bool remove_asked = false;
  // The selected container's log, while its pane is shown.
  std::optional<app::LogPane> log;
  // The running containers' CPU and memory, kept while the window is open.
  UsageView usage;

 private:
  // The container lists seen: the selection follows its container into a new one.
  std::uint64_t containers_seen_ = 0;
};

// Selects the container at `index` of `app.containers` (one with an ID): its pane shows, and
// asks nothing yet.
void select_container(InstancesPage& page, const app::ZaruredApp& app, std::size_t index);

}  // namespace zarured::pages
