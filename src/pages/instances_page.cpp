#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/containers.hpp"
#include "app/log_pane.hpp"
#include "app/result_callback.hpp"
#include "jobs/docker_jobs.hpp"
#include "pages/pages.hpp"

namespace zarured::pages {

namespace {

// While a container's pane is shown the list keeps this many rows in view; the pane has the rest.
constexpr std::size_t rows_beside_pane = 5;

std::string_view name_of(const wire::ContainerSummary& container) {
  return container.Names && !container.Names->empty() ? std::string_view(container.Names->front())
                                                      : std::string_view();
}

std::string_view text_of(const std::optional<std::string>& text) {
  return text ? std::string_view(*text) : std::string_view();
}

// Starts `job` for the selected container; its failure shows in the status line as `action`'s.
void start_action(app::ZaruredApp& app, const ui::ContextRef& ui, app::Action action, jobs::Job job) {
  jobs::start(app.executor, std::move(job), app::failure_callback(app.tx, ui, action));
}

// The selected container's log below the rest of its pane: opened when the pane first shows it,
// then only what the stream hands over is taken; the view draws the lines in view alone.
void log_view(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui, const std::string& id) {
  if (!app.log || app.log->id != id || app.log->open_again) {
    if (app.follow_logs) {
      app::open_log(app, ui, id, app::log_tail);
    } else {
      app.log.emplace().id = id;
    }
  }
  app::take_log_lines(*app.log);
  app::LogPane& log = *app.log;

  std::optional<std::uint64_t> earlier;
  painter.begin_row("log");
  painter.checkbox("Follow", log.follow);
  // Fewer lines than asked for: the log holds no earlier ones.
  if (log.tail < app::max_log_tail && (log.lines.size() >= log.tail || log.lines.dropped() > 0) &&
      painter.button("Earlier")) {
    earlier = app::earlier_tail(log.tail);
  }
  if (painter.button("Copy")) {
    painter.copy_to_clipboard(app::log_text(log.lines));
  }
  painter.end_row();
  if (earlier) {
    // The stream starts again from further back; the view follows as it did.
    const bool follow = log.follow;
    app::open_log(app, ui, id, *earlier);
    app.log->follow = follow;
  }
  app::LogPane& shown = *app.log;
  if (shown.ended) {
    painter.label(app::ended_words(*shown.ended));
  }
  painter.log_view(
      "log_lines", shown.lines.size(),
      [&shown, &painter](std::size_t index) {
        const wire::LogLine& line = shown.lines[index];
        const std::vector<ui::StyledSpan> spans = app::styled_spans(line);
        painter.styled_line(line.text, spans, line.source == wire::LogSource::Stderr);
      },
      shown.follow);
}

// The selected container: its name, image and state, what can be done with it, and its published
// ports. Everything comes from the list the page shows: the pane sends no request of its own.
void container_pane(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui) {
  const wire::ContainerSummary& container = app.containers.at(app.selected->index);
  const std::string id = app.selected->id;
  const bool running = app::is_running(container);

  painter.begin_section("container");
  painter.label(name_of(container));
  painter.label("Image: " + std::string(text_of(container.Image)));
  std::string state = "State: " + std::string(container.State.value_or("unknown"));
  if (container.Status && !container.Status->empty()) {
    state += " \u00B7 " + *container.Status;
  }
  painter.label(state);

  painter.begin_row("actions");
  if (running) {
    if (painter.button("Stop")) {
      start_action(app, ui, app::Action::Stop, jobs::stop_container(app.docker, id, app::keep_alive(app.tx, ui)));
    }
  } else if (painter.button("Start")) {
    start_action(app, ui, app::Action::Start, jobs::start_container(app.docker, id, app::keep_alive(app.tx, ui)));
  }
  if (painter.button("Restart")) {
    start_action(app, ui, app::Action::Restart, jobs::restart_container(app.docker, id, app::keep_alive(app.tx, ui)));
  }
  if (painter.button("Remove")) {
    if (app::removal_needs_force(container)) {
      // The daemon would refuse: the pane asks once, and "Stop and remove" forces it.
      app.remove_asked = true;
    } else {
      start_action(app, ui, app::Action::Remove,
                   jobs::remove_container(app.docker, id, false, app::keep_alive(app.tx, ui)));
    }
  }
  // A shell in it, in a terminal window of its own.
  if (running && painter.button("Terminal")) {
    painter.open_terminal(id);
  }
  painter.end_row();
  if (app.remove_asked) {
    painter.begin_row("remove_asked");
    painter.label("It runs: removing it stops it first.");
    if (painter.button("Stop and remove")) {
      app.remove_asked = false;
      start_action(app, ui, app::Action::Remove,
                   jobs::remove_container(app.docker, id, true, app::keep_alive(app.tx, ui)));
    }
    if (painter.button("Cancel")) {
      app.remove_asked = false;
    }
    painter.end_row();
  }

  if (container.Ports) {
    for (const app::PortLink& link : app::port_links(*container.Ports)) {
      painter.begin_row(link.label);
      // The same opener as the Network page's link: the URL is made here, from numbers.
      if (painter.hyperlink(link.label, link.url)) {
        painter.open_url(link.url);
      }
      if (painter.button("Copy")) {
        painter.copy_to_clipboard(link.url);
      }
      painter.end_row();
    }
  }

  log_view(app, painter, ui, id);
  painter.end_section();
}

}  // namespace

void instances_page(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui) {
  painter.checkbox("Show stopped", app.show_stopped);
  // Without "Show stopped" the rows are the running containers, picked out when the list arrived
  // (app::is_running); with it, every container with its state and the daemon's words for it.
  const std::size_t count = app.show_stopped ? app.containers.size() : app.running_containers.size();
  painter.list(
      "containers", count,
      [&app, &painter, &ui](std::size_t row) {
        const std::size_t index = app.show_stopped ? row : app.running_containers[row];
        const wire::ContainerSummary& container = app.containers[index];
        painter.begin_row(container.Id.value_or("") + "#" + std::to_string(index));
        // First in the row, so that a long name never pushes it out of view (the names "Run" gives
        // are 37 characters). A container is stopped by its ID: a record without one gets no button.
        if (container.Id && app::is_running(container) && painter.button("Stop")) {
          jobs::start(app.executor, jobs::stop_container(app.docker, *container.Id, app::keep_alive(app.tx, ui)),
                      app::failure_callback(app.tx, ui, app::Action::Stop));
        }
        std::vector<std::string_view> texts{name_of(container), text_of(container.Image)};
        if (app.show_stopped) {
          texts.push_back(text_of(container.State));
          texts.push_back(text_of(container.Status));
        }
        if (container.Id) {
          const bool selected = app.selected && app.selected->index == index;
          if (painter.selectable(texts, selected)) {
            app::select_container(app, index);
          }
        } else {
          // Nothing can be done with a container without an ID: its row only says it is there.
          for (const std::string_view text : texts) {
            painter.label(text);
          }
        }
        painter.end_row();
      },
      app.selected ? rows_beside_pane : 0);
  if (app.selected) {
    container_pane(app, painter, ui);
  }
}

}  // namespace zarured::pages
