#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pages/instances_page.hpp"

#include <algorithm>

#include "app/containers.hpp"
#include "app/log_pane.hpp"
#include "app/texts.hpp"

namespace zarured::pages {

namespace {

// While a container's pane is shown the list keeps this many rows in view; the pane has the rest.
constexpr std::size_t rows_beside_pane = 5;

// The table's columns, in points: with "Stop" they fit the central panel beside the navigation
// (about 430 of the window's 640); the ports take the rest of the row.
constexpr std::array<float, 4> columns{148.0F, 84.0F, 56.0F, 0.0F};

std::string_view text_of(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

// The selected container's log below the rest of its pane: opened when the pane first shows it,
// then only what the stream hands over is taken; the view draws the lines in view alone.
void log_view(InstancesPage& page, PageContext& context, const std::string& id) {
  ui::Painter& painter = context.painter;
  if (!page.log || page.log->id != id || page.log->open_again) {
    if (context.app.follow_logs) {
      app::open_log(page.log, context.commands, id, app::log_tail);
    } else {
      page.log.emplace().id = id;
    }
  }
  app::take_log_lines(*page.log);
  app::LogPane& log = *page.log;

  std::optional<std::uint64_t> earlier;
  painter.begin_row("log");
  painter.checkbox("Follow", log.follow);
  // Fewer lines than asked for: the log holds no earlier ones.
  if (log.tail < app::max_log_tail && (log.lines.size() >= log.tail || log.lines.dropped() > 0) &&
      painter.button("Earlier")) {
    earlier = app::earlier_tail(log.tail);
  }
  if (painter.button("Copy")) {
    context.desktop.copy_to_clipboard(app::log_text(log.lines));
  }
  painter.end_row();
  if (earlier) {
    // The stream starts again from further back; the view follows as it did.
    const bool follow = log.follow;
    app::open_log(page.log, context.commands, id, *earlier);
    page.log->follow = follow;
  }
  app::LogPane& shown = *page.log;
  if (shown.ended) {
    painter.label(app::ended_words(*shown.ended));
  }
  painter.log_view(
      "log_lines", shown.lines.size(),
      [&shown, &painter](std::size_t index) {
        // The line came made: its parts are drawn as they are.
        const app::LogLineView line = shown.lines[index];
        painter.styled_line(line.text, line.inks, line.source == wire::LogSource::Stderr);
      },
      shown.follow);
}

// The selected container: its name, image and state, what can be done with it, and its published
// ports. Everything comes from the list the page shows: the pane sends no request of its own.
void container_pane(InstancesPage& page, PageContext& context) {
  ui::Painter& painter = context.painter;
  const app::Commands& commands = context.commands;
  const wire::ContainerSummary& container = context.app.containers.at(page.selected->index);
  const std::string id = page.selected->id;
  const bool running = app::is_running(container);

  painter.begin_section("container");
  painter.label(app::container_name(container));
  painter.label("Image: " + std::string(text_of(container.Image)));
  std::string state = "State: " + std::string(container.State.value_or("unknown"));
  if (container.Status && !container.Status->empty()) {
    state += " \u00B7 " + *container.Status;
  }
  painter.label(state);

  painter.begin_row("actions");
  if (running) {
    if (painter.button("Stop")) {
      commands.stop(id);
    }
  } else if (painter.button("Start")) {
    commands.start(id);
  }
  if (painter.button("Restart")) {
    commands.restart(id);
  }
  if (painter.button("Remove")) {
    if (app::removal_needs_force(container)) {
      // The daemon would refuse: the pane asks once, and "Stop and remove" forces it.
      page.remove_asked = true;
    } else {
      commands.remove_container(id, false);
    }
  }
  // A shell in it, in a terminal window of its own.
  if (running && painter.button("Terminal")) {
    context.desktop.open_terminal(id);
  }
  painter.end_row();
  if (page.remove_asked) {
    painter.begin_row("remove_asked");
    painter.label("It runs: removing it stops it first.");
    if (painter.button("Stop and remove")) {
      page.remove_asked = false;
      commands.remove_container(id, true);
    }
    if (painter.button("Cancel")) {
      page.remove_asked = false;
    }
    painter.end_row();
  }

  if (container.Ports) {
    for (const app::PortLink& link : app::port_links(*container.Ports)) {
      painter.begin_row(link.label);
      // The same opener as the Network page's link: the URL is made here, from numbers.
      if (painter.hyperlink(link.label, link.url)) {
        context.desktop.open_url(link.url);
      }
      if (painter.button("Copy")) {
        context.desktop.copy_to_clipboard(link.url);
      }
      painter.end_row();
    }
  }

  log_view(page, context, id);
  painter.end_section();
}

// The selection follows its container to where the new list has it; it goes with the container.
void follow_selection(InstancesPage& page, const app::ZaruredApp& app) {
  if (!page.selected) {
    return;
  }
  const auto& list = app.containers;
  const auto found = std::find_if(list.begin(), list.end(),
                                  [&page](const wire::ContainerSummary& c) { return c.Id == page.selected->id; });
  if (found == list.end()) {
    page.selected.reset();
    page.remove_asked = false;
    return;
  }
  page.selected->index = static_cast<std::size_t>(found - list.begin());
  // A container whose log ended runs again (started, restarted): its pane follows the new run.
  if (page.log && page.log->ended && page.selected->id == page.log->id && app::is_running(*found)) {
    page.log->open_again = true;
  }
}

}  // namespace

void select_container(InstancesPage& page, const app::ZaruredApp& app, std::size_t index) {
  const wire::ContainerSummary& container = app.containers.at(index);
  if (!container.Id) {
    return;
  }
  if (!page.selected || page.selected->id != *container.Id) {
    page.remove_asked = false;
  }
  page.selected = Selection{*container.Id, index};
}

std::string_view InstancesPage::heading_line(const app::ZaruredApp& app) const { return app.containers_usage_line; }

void InstancesPage::hidden() { app::close_log(log); }

void InstancesPage::applied(const app::ZaruredApp& app) {
  if (containers_seen_ != app.containers_taken) {
    containers_seen_ = app.containers_taken;
    follow_selection(*this, app);
  }
}

void InstancesPage::draw_content(PageContext& context) {
  app::ZaruredApp& app = context.app;
  ui::Painter& painter = context.painter;
  // The log goes with its pane: none selected, or another container.
  if (log && (!selected || selected->id != log->id)) {
    app::close_log(log);
  }
  painter.checkbox("Show stopped", show_stopped);
  // Without "Show stopped" the rows are the running containers, picked out when the list arrived
  // (app::is_running); with it, every container.
  const std::size_t count = show_stopped ? app.containers.size() : app.running_containers.size();
  painter.list(
      "containers", count,
      [this, &app, &painter, &context](std::size_t row) {
        const std::size_t index = show_stopped ? row : app.running_containers[row];
        const wire::ContainerSummary& container = app.containers[index];
        painter.begin_row(container.Id.value_or("") + "#" + std::to_string(index));
        // First in the row, so that a long name never pushes it out of view (the names "Run" gives
        // are 37 characters). A container is stopped by its ID: a record without one gets no button.
        if (container.Id && app::is_running(container) && painter.button("Stop")) {
          context.commands.stop(*container.Id);
        }
        const std::string ports = container.Ports ? app::ports_text(*container.Ports) : std::string();
        // The daemon's words for the state ("Exited (1) 3 minutes ago") are in the pane.
        const std::array<std::string_view, 4> texts{app::container_name(container), text_of(container.Image),
                                                    text_of(container.State), ports};
        if (container.Id) {
          const bool is_selected = selected && selected->index == index;
          if (painter.selectable(texts, is_selected, columns)) {
            select_container(*this, app, index);
          }
        } else {
          // Nothing can be done with a container without an ID: its row only says it is there.
          for (std::size_t column = 0; column < texts.size(); ++column) {
            painter.cell(texts[column], columns[column]);
          }
        }
        painter.end_row();
      },
      selected ? rows_beside_pane : 0);
  if (selected) {
    container_pane(*this, context);
  }
}

}  // namespace zarured::pages
