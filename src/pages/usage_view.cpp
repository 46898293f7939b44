/*
 * Samples the running containers' resource use on demand and draws it as row cells, pane figures
 * and graphs. Within a frame begin_usage_frame comes first, the rows then gather due containers
 * and the earliest next time in the view, and end_usage_frame sends one job for them and schedules
 * the wake-up. Samples come back as messages through take_usage into the store, which later frames
 * read. usage_pane asks for no samples itself: the selected row is sampled at the pane's interval
 * instead.
 */
#include "pages/usage_view.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "app/containers.hpp"
#include "app/texts.hpp"

namespace zarured::pages {

namespace {

// The processes the pane lists at most: a screenful many times over; the rest are counted.
constexpr std::size_t processes_shown = 200;

constexpr std::string_view cpu_tooltip = "CPU as a percentage of one core: 250 % is two and a half cores busy";

// Whether the frame may ask for samples: the engine serves one-shot stats (API 1.41), and the
// window is on screen.
bool may_sample(const PageContext& context) {
  // When either condition fails sample_when_due returns before note_due, so a hidden window is not
  // woken for samples; the cells still draw what the store holds.
  return context.painter.window_shown() && app::engine_api_at_least(context.app, 1, 41);
}

// Keeps the smallest wait of the frame: 800 ms and then 300 ms leaves 300 ms, a later 500 ms
// changes nothing, and neither does an empty one.
void note_due(UsageView& view, std::optional<std::chrono::steady_clock::duration> due) {
  if (due && (!view.next_due || *due < *view.next_due)) {
    view.next_due = due;
  }
}

void sample_when_due(UsageView& view, PageContext& context, const std::string& id,
                     std::chrono::steady_clock::duration interval) {
  if (!may_sample(context)) {
    return;
  }
  const app::TimePoint now = context.app.clock();
  // When ask says yes the id joins the frame's batch. due_in is read after it, and its answer
  // competes for the frame's one wake-up.
  if (view.store.ask(id, now, interval)) {
    view.due.push_back(id);
  }
  note_due(view, view.store.due_in(id, now, interval));
}

// The values of one figure of every point, oldest first.
template <class Member>
std::vector<float> series(const app::ContainerUsage& usage, Member member) {
  // `member` is a pointer to a data member, such as &app::UsagePoint::cpu_percent, so one loop
  // serves all six graphs.
  std::vector<float> values;
  values.reserve(usage.history.size());
  for (const app::UsagePoint& point : usage.history) {
    values.push_back(point.*member);
  }
  return values;
}

std::string rate_or_dash(const std::optional<double>& rate) { return rate ? app::rate_text(*rate) : "-"; }

void processes_view(UsageView& view, PageContext& context, const std::string& id) {
  ui::Painter& painter = context.painter;
  // The pane moved to another container: the former one's processes are dropped, and the new id
  // lets take_usage turn away answers still on their way for it.
  if (view.processes_id != id) {
    view.processes_id = id;
    view.processes.reset();
    view.processes_asked = false;
  }
  painter.begin_row("processes");
  // A refresh leaves the old list in view until the answer comes; "Asking..." shows only while
  // there is no list at all.
  if (painter.button(view.processes ? "Refresh processes" : "Processes")) {
    view.processes_asked = true;
    context.commands.fetch_processes(id);
  }
  if (view.processes_asked && !view.processes) {
    painter.label("Asking...");
  }
  painter.end_row();
  if (!view.processes) {
    return;
  }
  const wire::ContainerTop& top = *view.processes;
  std::string titles;
  for (const std::string& title : top.titles) {
    // Two spaces go between titles and none before the first: "PID" and "CMD" give "PID  CMD". The
    // rows below are joined the same way.
    titles += (titles.empty() ? "" : "  ") + title;
  }
  painter.label(titles);
  // Of 250 processes 200 are drawn, and the last line says "and 50 more".
  const std::size_t shown = std::min(top.processes.size(), processes_shown);
  for (std::size_t i = 0; i < shown; ++i) {
    std::string line;
    for (const std::string& field : top.processes[i]) {
      line += (line.empty() ? "" : "  ") + field;
    }
    painter.cell(line, 0.0F);
  }
  if (top.processes.size() > shown) {
    painter.label("and " + std::to_string(top.processes.size() - shown) + " more");
  }
}

}  // namespace

void begin_usage_frame(UsageView& view) {
  // next_due is a minimum over one frame's rows, so a value left from the last frame could wake
  // the window for a row no longer drawn.
  view.next_due.reset();
  view.due.clear();
}

void draw_usage_cells(UsageView& view, PageContext& context, const wire::ContainerSummary& container, bool selected) {
  ui::Painter& painter = context.painter;
  // An engine without one-shot stats gets no such columns.
  if (!app::engine_api_at_least(context.app, 1, 41)) {
    return;
  }
  // A stopped row has no "Stop" either: it starts with the name, and its state stays in view.
  if (!container.Id || !app::is_running(container)) {
    return;
  }
  sample_when_due(view, context, *container.Id, selected ? app::pane_sample_interval : app::row_sample_interval);
  const app::ContainerUsage* usage = view.store.find(*container.Id);
  // Null both when the store has no entry and when the entry has no figures yet. The cells are
  // drawn empty then, which keeps the row's columns in place.
  const app::UsageFigures* figures = usage != nullptr && usage->figures ? &*usage->figures : nullptr;
  painter.cell(figures != nullptr && figures->cpu_percent ? app::cpu_text(*figures->cpu_percent) : "", cpu_cell_width);
  painter.tooltip(cpu_tooltip);
  painter.cell(figures != nullptr && figures->memory_used ? app::memory_text(*figures->memory_used, figures->memory_limit)
                                                          : "",
               memory_cell_width);
}

void usage_pane(UsageView& view, PageContext& context, const std::string& id, bool running) {
  ui::Painter& painter = context.painter;
  // As the rows: nothing of it for an engine without one-shot stats.
  if (!app::engine_api_at_least(context.app, 1, 41)) {
    return;
  }
  const app::ContainerUsage* usage = view.store.find(id);
  if (usage != nullptr && usage->figures) {
    // The figures exist as a whole, but single ones may still be missing; those show as "-".
    const app::UsageFigures& f = *usage->figures;
    painter.label("CPU " + (f.cpu_percent ? app::cpu_text(*f.cpu_percent) : std::string("-")) + " of one core, memory " +
                  (f.memory_used ? app::memory_text(*f.memory_used, f.memory_limit) : std::string("-")));
    painter.tooltip(cpu_tooltip);
    painter.label("Network: received " + app::decimal_bytes(f.net_received) + " (" + rate_or_dash(f.net_received_rate) +
                  "), sent " + app::decimal_bytes(f.net_sent) + " (" + rate_or_dash(f.net_sent_rate) + ")");
    painter.label("Block: read " + app::decimal_bytes(f.block_read) + " (" + rate_or_dash(f.block_read_rate) +
                  "), written " + app::decimal_bytes(f.block_written) + " (" + rate_or_dash(f.block_written_rate) + ")");
  }
  if (usage != nullptr && !usage->history.empty()) {
    // Half the pane's width each, two to a row.
    constexpr float half = 200.0F;
    painter.begin_row("graphs_cpu");
    painter.graph("cpu", series(*usage, &app::UsagePoint::cpu_percent), 0.0F, "CPU", half);
    painter.graph("memory", series(*usage, &app::UsagePoint::memory_used), 0.0F, "memory", 0.0F);
    painter.end_row();
    painter.begin_row("graphs_net");
    painter.graph("net_in", series(*usage, &app::UsagePoint::net_received_rate), 0.0F, "received", half);
    painter.graph("net_out", series(*usage, &app::UsagePoint::net_sent_rate), 0.0F, "sent", 0.0F);
    painter.end_row();
    painter.begin_row("graphs_block");
    painter.graph("block_read", series(*usage, &app::UsagePoint::block_read_rate), 0.0F, "read", half);
    painter.graph("block_written", series(*usage, &app::UsagePoint::block_written_rate), 0.0F, "written", 0.0F);
    painter.end_row();
  }
  // A stopped container has no processes (the daemon refuses to list them).
  if (running) {
    processes_view(view, context, id);
  }
}

void end_usage_frame(UsageView& view, PageContext& context) {
  // exchange hands all ids to one job and leaves view.due empty.
  if (!view.due.empty()) {
    context.commands.sample_usage(std::exchange(view.due, {}));
  }
  // Without this request a window with no other activity would not draw again when the next sample
  // is due.
  if (view.next_due) {
    context.ui->request_repaint_after(*view.next_due);
  }
}

bool take_usage(UsageView& view, const app::ZaruredApp& app, app::Message& message) {
  if (auto* sampled = std::get_if<app::UsageSampled>(&message)) {
    // One time is read for the whole batch, so samples that came together are stored with the same
    // time.
    const app::TimePoint now = app.clock();
    for (const auto& [id, sample] : sampled->samples) {
      view.store.take(id, sample, now);
    }
    return true;
  }
  if (auto* found = std::get_if<app::ProcessesFound>(&message)) {
    // An answer for a container the pane has left is dropped, yet the message still counts as
    // taken.
    if (found->id == view.processes_id) {
      view.processes = std::move(found->top);
      // An answer without a list ends the wait: "Asking..." goes and the button reads "Processes"
      // again.
      if (!view.processes) {
        view.processes_asked = false;
      }
    }
    return true;
  }
  return false;
}

void follow_usage(UsageView& view, const app::ZaruredApp& app) {
  // `running` is a subset of `listed`: with "web" running and "db" stopped, they hold web's Id and
  // both Ids. The store needs both to tell a stopped container from a removed one. Containers
  // without an Id are in neither.
  std::vector<std::string> running;
  std::vector<std::string> listed;
  for (const wire::ContainerSummary& container : app.containers) {
    if (container.Id) {
      listed.push_back(*container.Id);
      if (app::is_running(container)) {
        running.push_back(*container.Id);
      }
    }
  }
  view.store.follow_list(running, listed);
}

}  // namespace zarured::pages
