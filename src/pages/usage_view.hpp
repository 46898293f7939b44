#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/message.hpp"
#include "app/usage_store.hpp"
#include "app/zarured_app.hpp"
#include "pages/page_view.hpp"
#include "wire/container_usage.hpp"
#include "wire/docker_records.hpp"

// The running containers' CPU and memory on the Instances page: sampled only for the rows drawn
// (those in view), while the window is on screen, and the selected one's graphs in its pane.
namespace zarured::pages {

struct UsageView {
  app::UsageStore store;
  // The processes of the pane's container, once asked for.
  std::string processes_id;
  std::optional<wire::ContainerTop> processes;
  bool processes_asked = false;
  // The earliest a container drawn this frame is due its next sample: the frame asks to be woken then.
  std::optional<std::chrono::steady_clock::duration> next_due;
  // The containers drawn this frame that are due a sample: one job asks for them all.
  std::vector<std::string> due;
};

// Width in points of the CPU and memory cells of a row.
inline constexpr float cpu_cell_width = 44.0F;
inline constexpr float memory_cell_width = 64.0F;

// At the start of the page's frame.
void begin_usage_frame(UsageView& view);
// A running container's CPU and memory cells (empty until its first figures), and its sample
// asked for when due; nothing for a stopped container or an engine without one-shot stats (API
// before 1.41); `selected`: its pane is shown, and it is sampled every second.
void draw_usage_cells(UsageView& view, PageContext& context, const wire::ContainerSummary& container, bool selected);
// The pane's figures and graphs of the container `id`, and its processes while it is `running`.
void usage_pane(UsageView& view, PageContext& context, const std::string& id, bool running);
// At the end of the page's frame: the samples due asked for, and a frame when the next is due.
void end_usage_frame(UsageView& view, PageContext& context);
// The page's messages of resource use; false for any other message.
bool take_usage(UsageView& view, const app::ZaruredApp& app, app::Message& message);
// The container list changed: stopped containers end their runs, removed ones are forgotten.
void follow_usage(UsageView& view, const app::ZaruredApp& app);

}  // namespace zarured::pages
