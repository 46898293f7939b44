#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/commands.hpp"
#include "app/log_pane.hpp"
#include "app/project_log.hpp"
#include "app/projects.hpp"
#include "pages/page_view.hpp"
#include "pages/usage_view.hpp"

namespace zarured::pages {

// The container whose pane the Instances page shows: its ID, and where it is in the list.
struct Selection {
  std::string id;
  std::size_t index = 0;
};

// A compose project's action while it runs: what its row says, and where its outcome comes.
struct ProjectAction {
  std::string caption;  // "Start", "Stop", "Restart", "Remove"
  app::ProjectTask task;
};

// The daemon's running containers (all of them with "Show stopped") as a table (name, image,
// state, ports), a "Stop" leading each running one; a click on a row's text selects it, and the
// selected container's pane shows below, with its log. The containers of a compose project are
// under one row of the project, which expands and collapses; a click on it shows the project's
// pane, with its actions and the merged log of its containers.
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

  // The list grouped by compose project, and the rows drawn: made when a list arrives, when
  // "Show stopped" changes, and when a project expands or collapses; never otherwise.
  app::Projects projects;
  std::vector<app::InstanceRow> rows;
  // The projects collapsed (by name), kept while the window is open; whether one was collapsed
  // or expanded in this frame.
  std::set<std::string, std::less<>> collapsed;
  bool rows_changed = false;
  // The project whose pane shows (instead of a container's), by name.
  std::optional<std::string> selected_project;
  // Whether the project's pane asks "Remove the containers and networks of PROJECT?".
  bool project_remove_asked = false;
  // The projects' actions that run, by project name, and the failures of the last that ended.
  std::map<std::string, ProjectAction, std::less<>> project_actions;
  std::map<std::string, std::vector<std::string>, std::less<>> project_failures;
  // The selected project's merged log, while its pane is shown; reopened when the project
  // gains a container or one of its containers runs again.
  std::optional<app::ProjectLog> project_log;
  bool project_log_stale = false;

  // Makes `rows` anew from the list, "Show stopped" and the collapsed projects.
  void refresh_rows(const app::ZaruredApp& app);

 private:
  // The container lists seen: the selection follows its container into a new one.
  std::uint64_t containers_seen_ = 0;
  // What `rows` was made from.
  std::uint64_t rows_list_ = 0;
  bool rows_show_stopped_ = false;
};

// Selects the project `name` of `page.projects`: its pane shows, and asks nothing yet.
void select_project(InstancesPage& page, std::string name);

// Selects the container at `index` of `app.containers` (one with an ID): its pane shows, and
// asks nothing yet.
void select_container(InstancesPage& page, const app::ZaruredApp& app, std::size_t index);

}  // namespace zarured::pages
