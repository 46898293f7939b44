#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "jobs/project_member.hpp"
#include "wire/docker_records.hpp"

namespace zarured::app {

// The labels docker compose puts on what it makes.
inline constexpr std::string_view project_label = "com.docker.compose.project";
inline constexpr std::string_view service_label = "com.docker.compose.service";
inline constexpr std::string_view number_label = "com.docker.compose.container-number";
inline constexpr std::string_view working_dir_label = "com.docker.compose.project.working_dir";
inline constexpr std::string_view config_files_label = "com.docker.compose.project.config_files";
inline constexpr std::string_view depends_on_label = "com.docker.compose.depends_on";

// The value of the label `key` of `container`; nothing when it has no such label.
[[nodiscard]] std::optional<std::string_view> label_of(const wire::ContainerSummary& container, std::string_view key);

// The containers of one compose project, as the container list has them.
struct Project {
  std::string name;
  // The labels of its first container that has them; empty when none has.
  std::string working_dir;
  std::string config_files;
  // Where its containers are in the list, in list order.
  std::vector<std::size_t> members;
  std::size_t running = 0;
};

// The container list grouped by project: made when a list arrives, never in a frame.
struct Projects {
  // In the list's order of their first container.
  std::vector<Project> projects;
  // For each container of the list, its project's place in `projects`; no_project for one
  // without the project label.
  static constexpr std::size_t no_project = static_cast<std::size_t>(-1);
  std::vector<std::size_t> project_of;
};

[[nodiscard]] Projects group_projects(const std::vector<wire::ContainerSummary>& containers);

// What a project's row says of it: "2 of 3 running".
[[nodiscard]] std::string running_text(const Project& project);

// A row of the Instances list: a container outside any project, a project, or a container of
// an expanded project under it.
struct InstanceRow {
  enum class Kind : std::uint8_t { Container, Project, Member };
  Kind kind = Kind::Container;
  // The container's place in the list, or for a project its place in Projects::projects.
  std::size_t index = 0;

  friend bool operator==(const InstanceRow&, const InstanceRow&) = default;
};

// The rows in list order: a project where its first container is (shown whatever its
// containers' states, so that a stopped one can be started), its containers below it unless it
// is `collapsed`. Containers that do not run are left out unless `show_stopped`, inside
// projects too.
[[nodiscard]] std::vector<InstanceRow> instance_rows(const std::vector<wire::ContainerSummary>& containers,
                                                     const Projects& projects, bool show_stopped,
                                                     const std::set<std::string, std::less<>>& collapsed);

// The services `depends_on` names, a compose label of entries "service:condition:restart"
// separated by commas; blanks around an entry are ignored, and so is an entry without a name.
[[nodiscard]] std::vector<std::string> depends_on_services(std::string_view depends_on);

using jobs::ProjectMember;

// The order in which a project's containers start: waves, each started once the one before it
// has, the containers of a wave at once. A service comes after the services it depends on (its
// depends_on label); a dependency on a service the project does not have is no dependency.
// When the dependencies make a cycle there is no order: one wave. Stop goes the other way.
// Containers without an ID are left out.
[[nodiscard]] std::vector<std::vector<ProjectMember>> start_waves(const std::vector<wire::ContainerSummary>& containers,
                                                                  const Project& project);

// A service's colour in a merged log, 0xRRGGBB: the same name, the same colour, always.
[[nodiscard]] std::uint32_t service_colour(std::string_view service);

// How a project's container is named in its rows and log: its service and number ("web 2"),
// else its name.
[[nodiscard]] std::string member_text(const wire::ContainerSummary& container);
// Its service alone, else its name.
[[nodiscard]] std::string service_of(const wire::ContainerSummary& container);

}  // namespace zarured::app
