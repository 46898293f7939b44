#pragma once

#include <string>
#include <vector>

#include "jobs/job.hpp"
#include "jobs/project_member.hpp"
#include "wire/docker_client.hpp"

namespace zarured::jobs {

// What a compose project's action does to each of its containers.
enum class ProjectStep : std::uint8_t { Start, Stop, Restart };

// How a project's action went: one line per failure, each naming what failed and giving the
// daemon's words ("db-1: Docker responded with status code ..."); none when all went well.
struct ProjectOutcome {
  std::vector<std::string> failures;
};

// Applies `step` to the containers of `waves` (app::start_waves): Start and Restart wave after
// wave, Stop from the last wave to the first; the containers of a wave at once. A container that
// fails is reported and the rest go on. Hands `done` the outcome at the end. Each request has the
// client's time limits, so every wave ends.
[[nodiscard]] Job run_project_step(wire::DockerClient docker, std::vector<std::vector<ProjectMember>> waves,
                                   ProjectStep step, ResultCallback<ProjectOutcome> done);

// What `docker compose down` does, through the Engine API: stops the containers of `waves` from
// the last wave to the first, removes them, then removes the networks labelled with the project
// `project` and, with `volumes`, its volumes. Nothing that fails stops the rest: each failure
// is reported (a network that still has members stays, with the daemon's words).
[[nodiscard]] Job remove_project(wire::DockerClient docker, std::string project,
                                 std::vector<std::vector<ProjectMember>> waves, bool volumes,
                                 ResultCallback<ProjectOutcome> done);

}  // namespace zarured::jobs
