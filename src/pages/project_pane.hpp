#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/project_log.hpp"
#include "app/projects.hpp"
#include "pages/instances_page.hpp"

namespace zarured::pages {

// The project `name` of `projects`; null when the list has none of that name.
[[nodiscard]] const app::Project* project_named(const app::Projects& projects, std::string_view name);

// What a project's row says while `action` ("Start", "Stop", "Restart", "Remove") runs on it:
// "Starting...", "Stopping...", "Restarting...", "Removing...".
[[nodiscard]] std::string running_caption(std::string_view action);

// The containers of `project` whose logs its merged log follows, in list order.
[[nodiscard]] std::vector<app::LogSource> log_sources(const app::ZaruredApp& app, const app::Project& project);

// Takes the outcomes of the projects' actions that have ended: each failure shows in its
// project's pane, the first in the status line (a frame is asked for to show it).
void take_project_outcomes(InstancesPage& page, app::ZaruredApp& app, const ui::ContextRef& ui);

// A new list: the selected project's pane goes with the project, and its log is opened again
// when the project gained a container or one whose log ended runs again.
void follow_project(InstancesPage& page, const app::ZaruredApp& app);

// The selected project's pane: its folder and files, "Start", "Stop", "Restart", "Remove" (which
// asks once), the failures of its last action, its containers' published ports, its merged log.
void project_pane(InstancesPage& page, PageContext& context, const app::Project& project);

}  // namespace zarured::pages
