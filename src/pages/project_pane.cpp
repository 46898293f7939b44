/*
 * Runs actions on a project's containers and draws its pane with a merged log. A button in
 * project_pane stores a ProjectAction under the project's name; while that entry exists the pane
 * shows a caption instead of buttons. take_project_outcomes polls these tasks, erases the ended
 * ones and keeps their failures for the pane. follow_project, run on a new container list, drops a
 * vanished selection or marks the log stale, and the next drawing reopens it. Project::members are
 * indices into app.containers, so a Project must match the list held at that moment.
 */
#include "pages/project_pane.hpp"

#include <algorithm>
#include <utility>

#include "app/containers.hpp"
#include "app/log_pane.hpp"

namespace zarured::pages {

namespace {

// Starts `step` on the project's containers, in the order of their dependencies.
void start_step(InstancesPage& page, PageContext& context, const app::Project& project, std::string caption,
                jobs::ProjectStep step) {
  // The last action's failures go first, so the pane does not show them beside the new action's
  // caption.
  page.project_failures.erase(project.name);
  page.project_actions.insert_or_assign(
      project.name,
      ProjectAction{std::move(caption), context.commands.project_step(app::start_waves(context.app.containers, project), step)});
}

void start_removal(InstancesPage& page, PageContext& context, const app::Project& project, bool volumes) {
  // The question is closed here because the running action only hides it: left open, it would come
  // back once the action ended.
  page.project_remove_asked = false;
  page.project_failures.erase(project.name);
  page.project_actions.insert_or_assign(
      project.name, ProjectAction{"Remove", context.commands.remove_project(
                                                project.name, app::start_waves(context.app.containers, project), volumes)});
}

// The project's log below the rest of its pane: opened when the pane first shows it (or the
// project changed), then only what the streams hand over is taken.
void project_log_view(InstancesPage& page, PageContext& context, const app::Project& project) {
  ui::Painter& painter = context.painter;
  std::optional<app::ProjectLog>& log = page.project_log;
  // Opening replaces the log, so follow and times are read before it and written back after it.
  // With no log yet they start as true and false.
  const auto open = [&](std::uint64_t tail) {
    // The view stays as the user set it.
    const bool follow = log ? log->follow : true;
    const bool times = log ? log->times : false;
    if (context.app.follow_logs) {
      app::open_project_log(log, context.commands, project.name, log_sources(context.app, project), tail);
    } else {
      // Without streams, an empty log carrying the project's name stands in, so the name check
      // below does not open it again each frame.
      log.emplace().project = project.name;
    }
    log->follow = follow;
    log->times = times;
  };
  // A log of another project is reset first, so open starts from the default view. A stale log of
  // the same project is reopened at its current tail and keeps the user's view.
  if (!log || log->project != project.name) {
    log.reset();
    open(app::log_tail);
  } else if (page.project_log_stale) {
    open(log->tail);
  }
  page.project_log_stale = false;
  app::take_project_log_lines(*log);

  // A click on "Earlier" is only noted inside the row and carried out after it, so "Copy" and the
  // rest of the row still work on the log that was drawn.
  std::optional<std::uint64_t> earlier;
  painter.begin_row("project_log");
  painter.checkbox("Follow", log->follow);
  painter.checkbox("Times", log->times);
  if (log->tail < app::max_log_tail && painter.button("Earlier")) {
    earlier = app::earlier_tail(log->tail);
  }
  if (painter.button("Copy")) {
    context.desktop.copy_to_clipboard(app::project_log_text(*log));
  }
  painter.end_row();
  if (earlier) {
    open(*earlier);
  }
  // Bound only now, after the last place where open may replace the log.
  const app::ProjectLog& shown = *log;
  if (const std::string following = app::following_text(shown); !following.empty()) {
    painter.label(following);
  }
  painter.log_view(
      "project_log_lines", shown.lines.size(),
      [&shown, &painter](std::size_t index) {
        const app::DrawnLine line = app::drawn_line(shown, index);
        painter.styled_line(line.text, line.spans, shown.lines[index].line.source == wire::LogSource::Stderr);
      },
      log->follow);
}

}  // namespace

const app::Project* project_named(const app::Projects& projects, std::string_view name) {
  const auto found = std::find_if(projects.projects.begin(), projects.projects.end(),
                                  [name](const app::Project& project) { return project.name == name; });
  // The pointer leads into `projects` itself and holds only until that list changes.
  return found == projects.projects.end() ? nullptr : &*found;
}

std::string running_caption(std::string_view action) {
  if (action == "Stop") {
    return "Stopping...";
  }
  if (action == "Start") {
    return "Starting...";
  }
  if (action == "Restart") {
    return "Restarting...";
  }
  return "Removing...";
}

// Members without an Id are skipped, so there may be fewer sources than members. follow_project
// compares this order with the open streams by position.
std::vector<app::LogSource> log_sources(const app::ZaruredApp& app, const app::Project& project) {
  std::vector<app::LogSource> sources;
  for (const std::size_t index : project.members) {
    const wire::ContainerSummary& container = app.containers[index];
    if (container.Id) {
      sources.push_back({*container.Id, app::service_of(container)});
    }
  }
  return sources;
}

void take_project_outcomes(InstancesPage& page, app::ZaruredApp& app, const ui::ContextRef& ui) {
  // The iterator moves on either by ++ or by what erase returns, since erasing an entry
  // invalidates its own iterator.
  for (auto action = page.project_actions.begin(); action != page.project_actions.end();) {
    std::optional<jobs::ProjectOutcome> outcome = action->second.task.take();
    if (!outcome) {
      ++action;
      continue;
    }
    // With three failures of "Stop" on "web" the status reads "Stop of web failed: ", the first
    // failure, then " (and 2 more in its pane)". The size is read before the failures are moved
    // into the page.
    if (!outcome->failures.empty()) {
      std::string line = action->second.caption + " of " + action->first + " failed: " + outcome->failures.front();
      if (outcome->failures.size() > 1) {
        line += " (and " + std::to_string(outcome->failures.size() - 1) + " more in its pane)";
      }
      app.status = std::move(line);
      // The status line is drawn before the page: the next frame shows it.
      ui->request_repaint();
      page.project_failures.insert_or_assign(action->first, std::move(outcome->failures));
    }
    // Erased after its caption and name were used, whether the action failed or not; this brings
    // the pane's buttons back.
    action = page.project_actions.erase(action);
  }
}

void follow_project(InstancesPage& page, const app::ZaruredApp& app) {
  if (!page.selected_project) {
    return;
  }
  const app::Project* project = project_named(page.projects, *page.selected_project);
  // The project left the list: its selection, open question and log go together, so a later
  // project of the same name starts afresh.
  if (project == nullptr) {
    page.selected_project.reset();
    page.project_remove_asked = false;
    page.project_log.reset();
    return;
  }
  if (!page.project_log || page.project_log->project != project->name || page.project_log->streams.empty()) {
    // A log opened without streams (the tests' windows) is never opened again.
    return;
  }
  const std::vector<app::LogSource> sources = log_sources(app, *project);
  const auto& streams = page.project_log->streams;
  // The number of streams is capped, so the sources are cut to the same cap before comparing.
  // Otherwise a project with more containers than the cap would look changed on each new list.
  const std::size_t followed = std::min(sources.size(), app::max_project_log_streams);
  bool stale = followed != streams.size();
  // Ids are compared by position, so a changed order counts as stale as well as a new or replaced
  // container.
  for (std::size_t i = 0; !stale && i < followed; ++i) {
    stale = sources[i].id != streams[i].id;
  }
  // A container whose log ended runs again (started, restarted): the log follows the new run.
  for (std::size_t i = 0; !stale && i < streams.size(); ++i) {
    if (streams[i].ended) {
      const auto runs = std::any_of(project->members.begin(), project->members.end(), [&](std::size_t index) {
        return app.containers[index].Id == streams[i].id && app::is_running(app.containers[index]);
      });
      stale = runs;
    }
  }
  // A mark set by an earlier list is kept until project_log_view has reopened the log and cleared
  // it.
  page.project_log_stale = page.project_log_stale || stale;
}

void project_pane(InstancesPage& page, PageContext& context, const app::Project& project) {
  ui::Painter& painter = context.painter;
  painter.begin_section("project");
  painter.label(project.name + " \u00B7 " + app::running_text(project));
  if (!project.working_dir.empty()) {
    painter.cell("Folder: " + project.working_dir, 0.0F);
  }
  if (!project.config_files.empty()) {
    painter.cell("Files: " + project.config_files, 0.0F);
  }

  // A running action comes before the question, and the question before the buttons. The lookup is
  // done once, ahead of the clicks, so an action started here shows its caption from the next
  // frame on.
  const auto running = page.project_actions.find(project.name);
  if (running != page.project_actions.end()) {
    painter.label(running_caption(running->second.caption));
  } else if (page.project_remove_asked) {
    painter.note("Remove the containers and networks of " + project.name + "?");
    painter.begin_row("project_remove_asked");
    if (painter.button("Remove")) {
      start_removal(page, context, project, false);
    }
    if (painter.button("and its volumes")) {
      start_removal(page, context, project, true);
    }
    if (painter.button("Cancel")) {
      page.project_remove_asked = false;
    }
    painter.end_row();
  } else {
    painter.begin_row("project_actions");
    if (painter.button("Start")) {
      start_step(page, context, project, "Start", jobs::ProjectStep::Start);
    }
    if (painter.button("Stop")) {
      start_step(page, context, project, "Stop", jobs::ProjectStep::Stop);
    }
    if (painter.button("Restart")) {
      start_step(page, context, project, "Restart", jobs::ProjectStep::Restart);
    }
    if (painter.button("Remove")) {
      page.project_remove_asked = true;
    }
    painter.end_row();
  }
  // Failures stay in view until the project's next action starts. The lookup follows the buttons,
  // so a click in this frame already hides them.
  if (const auto failed = page.project_failures.find(project.name); failed != page.project_failures.end()) {
    for (const std::string& failure : failed->second) {
      painter.note(failure);
    }
  }

  // Every published port of its containers, as the container pane links them.
  for (const std::size_t index : project.members) {
    const wire::ContainerSummary& container = context.app.containers[index];
    if (!container.Ports) {
      continue;
    }
    for (const app::PortLink& link : app::port_links(*container.Ports)) {
      painter.begin_row(link.label);
      if (painter.hyperlink(link.label, link.url)) {
        context.desktop.open_url(link.url);
      }
      if (painter.button("Copy")) {
        context.desktop.copy_to_clipboard(link.url);
      }
      painter.end_row();
    }
  }

  project_log_view(page, context, project);
  painter.end_section();
}

}  // namespace zarured::pages
