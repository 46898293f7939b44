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
#include "pages/project_pane.hpp"

namespace zarured::pages {

namespace {

// While a container's pane is shown the list keeps this many rows in view; the pane has the rest.
constexpr std::size_t rows_beside_pane = 5;

// The table's columns, in points: with "Stop" they fit the central panel beside the navigation
// (about 430 of the window's 640); the ports take the rest of the row.
constexpr std::array<float, 4> columns{148.0F, 84.0F, 56.0F, 0.0F};
// A project's row: its name as a container's, "12 of 12 running" in full, then its folder.
constexpr std::array<float, 3> project_columns{148.0F, 110.0F, 0.0F};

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

  usage_pane(page.usage, context, id, running);
  log_view(page, context, id);
  painter.end_section();
}

// One container's row: "Stop" first while it runs, then its cells (`name`, image, state, ports).
void container_row(InstancesPage& page, PageContext& context, std::size_t index, std::string_view name) {
  ui::Painter& painter = context.painter;
  const wire::ContainerSummary& container = context.app.containers[index];
  painter.begin_row(container.Id.value_or("") + "#" + std::to_string(index));
  // First in the row, so that a long name never pushes it out of view (the names "Run" gives
  // are 37 characters). A container is stopped by its ID: a record without one gets no button.
  if (container.Id && app::is_running(container) && painter.button("Stop")) {
    context.commands.stop(*container.Id);
  }
  draw_usage_cells(page.usage, context, container, page.selected && page.selected->index == index);
  const std::string ports = container.Ports ? app::ports_text(*container.Ports) : std::string();
  // The daemon's words for the state ("Exited (1) 3 minutes ago") are in the pane.
  const std::array<std::string_view, 4> texts{name, text_of(container.Image), text_of(container.State), ports};
  if (container.Id) {
    const bool is_selected = page.selected && page.selected->index == index;
    if (painter.selectable(texts, is_selected, columns)) {
      select_container(page, context.app, index);
    }
  } else {
    // Nothing can be done with a container without an ID: its row only says it is there.
    for (std::size_t column = 0; column < texts.size(); ++column) {
      painter.cell(texts[column], columns[column]);
    }
  }
  painter.end_row();
}

// A project's row: "+" or "-" to expand or collapse it, its name, how many of its containers
// run, and its folder, or the action that runs on it.
void project_row(InstancesPage& page, PageContext& context, std::size_t place) {
  ui::Painter& painter = context.painter;
  const app::Project& project = page.projects.projects[place];
  painter.begin_row("project:" + project.name);
  const bool collapsed = page.collapsed.contains(project.name);
  if (painter.button(collapsed ? "+" : "-")) {
    if (collapsed) {
      page.collapsed.erase(project.name);
    } else {
      page.collapsed.insert(project.name);
    }
    // The list is being drawn from the rows: they are made anew once it is drawn.
    page.rows_changed = true;
  }
  const auto action = page.project_actions.find(project.name);
  const std::string doing = action == page.project_actions.end() ? std::string() : running_caption(action->second.caption);
  const std::string running = app::running_text(project);
  // While an action runs the row says so where its folder is ("Stopping...").
  const std::array<std::string_view, 3> texts{project.name, running,
                                              doing.empty() ? std::string_view(project.working_dir) : doing};
  if (painter.selectable(texts, page.selected_project == project.name, project_columns)) {
    select_project(page, project.name);
  }
  painter.end_row();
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
  page.selected_project.reset();
}

void select_project(InstancesPage& page, std::string name) {
  if (page.selected_project != name) {
    page.project_remove_asked = false;
  }
  page.selected.reset();
  page.remove_asked = false;
  page.selected_project = std::move(name);
}

void InstancesPage::refresh_rows(const app::ZaruredApp& app) {
  if (rows_list_ != app.containers_taken) {
    projects = app::group_projects(app.containers);
    rows_list_ = app.containers_taken;
  }
  rows_show_stopped_ = show_stopped;
  rows = app::instance_rows(app.containers, projects, show_stopped, collapsed);
}

std::string_view InstancesPage::heading_line(const app::ZaruredApp& app) const { return app.containers_usage_line; }

void InstancesPage::hidden() {
  app::close_log(log);
  project_log.reset();
}

void InstancesPage::applied(const app::ZaruredApp& app) {
  if (containers_seen_ != app.containers_taken) {
    containers_seen_ = app.containers_taken;
    refresh_rows(app);
    follow_selection(*this, app);
    follow_project(*this, app);
    follow_usage(usage, app);
  }
}

bool InstancesPage::take(app::ZaruredApp& app, app::Message& message) { return take_usage(usage, app, message); }

void InstancesPage::draw_content(PageContext& context) {
  app::ZaruredApp& app = context.app;
  ui::Painter& painter = context.painter;
  // The log goes with its pane: none selected, or another container.
  if (log && (!selected || selected->id != log->id)) {
    app::close_log(log);
  }
  if (project_log && (!selected_project || *selected_project != project_log->project)) {
    project_log.reset();
  }
  take_project_outcomes(*this, app, context.ui);
  painter.checkbox("Show stopped", show_stopped);
  begin_usage_frame(usage);
  if (rows_list_ != app.containers_taken || rows_show_stopped_ != show_stopped) {
    refresh_rows(app);
  }
  painter.list(
      "containers", rows.size(),
      [this, &app, &context](std::size_t row) {
        const app::InstanceRow& shown = rows[row];
        if (shown.kind == app::InstanceRow::Kind::Project) {
          project_row(*this, context, shown.index);
        } else if (shown.kind == app::InstanceRow::Kind::Member) {
          // Under its project, by its service and number.
          container_row(*this, context, shown.index, "  " + app::member_text(app.containers[shown.index]));
        } else {
          container_row(*this, context, shown.index, app::container_name(app.containers[shown.index]));
        }
      },
      selected || selected_project ? rows_beside_pane : 0);
  if (std::exchange(rows_changed, false)) {
    refresh_rows(app);
  }
  if (selected) {
    container_pane(*this, context);
  } else if (selected_project) {
    if (const app::Project* project = project_named(projects, *selected_project)) {
      project_pane(*this, context, *project);
    }
  }
  end_usage_frame(usage, context);
}

}  // namespace zarured::pages
