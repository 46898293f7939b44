#include "jobs/project_jobs.hpp"

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "wire/use_tuple.hpp"

namespace zarured::jobs {

namespace {

namespace asio = boost::asio;
using wire::use_tuple;

// The labels compose puts on a project's networks and volumes.
constexpr std::string_view project_label = "com.docker.compose.project";

// One request of a wave on one thing, by its name in the failure line.
struct Task {
  std::string name;
  std::function<asio::awaitable<void>()> run;
};

// Runs every task at once on the job's strand and waits until each has ended; the failures, in
// the order they came. The wait has no limit of its own: each task's requests have theirs.
asio::awaitable<void> all_at_once(std::vector<Task> tasks, std::vector<std::string>& failures) {
  if (tasks.empty()) {
    co_return;
  }
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  struct Wave {
    explicit Wave(const asio::any_io_executor& executor, std::size_t count) : left(count), all_ended(executor) {}
    std::size_t left;
    std::vector<std::string> failures;
    asio::steady_timer all_ended;
  };
  auto wave = std::make_shared<Wave>(executor, tasks.size());
  wave->all_ended.expires_at(std::chrono::steady_clock::time_point::max());
  for (Task& task : tasks) {
    // On the same strand: the tasks take turns at their steps, and none touches `wave` at once.
    asio::co_spawn(executor, task.run(), [wave, name = std::move(task.name)](const std::exception_ptr& failure) {
      if (failure) {
        wave->failures.push_back(name + ": " + diagnostic_line(failure));
      }
      if (--wave->left == 0) {
        wave->all_ended.cancel();
      }
    });
  }
  if (wave->left > 0) {
    co_await wave->all_ended.async_wait(use_tuple);
  }
  for (std::string& failure : wave->failures) {
    failures.push_back(std::move(failure));
  }
}

using Request = asio::awaitable<void> (wire::DockerClient::*)(std::string) const;

std::vector<Task> each(const wire::DockerClient& docker, const std::vector<ProjectMember>& wave, Request request) {
  std::vector<Task> tasks;
  for (const ProjectMember& member : wave) {
    tasks.push_back({member.name, [docker, request, id = member.id] { return (docker.*request)(id); }});
  }
  return tasks;
}

}  // namespace

Job run_project_step(wire::DockerClient docker, std::vector<std::vector<ProjectMember>> waves, ProjectStep step,
                     ResultCallback<ProjectOutcome> done) {
  ProjectOutcome outcome;
  if (step == ProjectStep::Stop) {
    for (auto wave = waves.rbegin(); wave != waves.rend(); ++wave) {
      co_await all_at_once(each(docker, *wave, &wire::DockerClient::stop_container), outcome.failures);
    }
  } else {
    const Request request =
        step == ProjectStep::Start ? &wire::DockerClient::start_container : &wire::DockerClient::restart_container;
    for (const auto& wave : waves) {
      co_await all_at_once(each(docker, wave, request), outcome.failures);
    }
  }
  done(std::move(outcome));
}

Job remove_project(wire::DockerClient docker, std::string project, std::vector<std::vector<ProjectMember>> waves,
                   bool volumes, ResultCallback<ProjectOutcome> done) {
  ProjectOutcome outcome;
  // Stopped first, dependants before what they depend on, as compose stops them.
  for (auto wave = waves.rbegin(); wave != waves.rend(); ++wave) {
    co_await all_at_once(each(docker, *wave, &wire::DockerClient::stop_container), outcome.failures);
  }
  std::vector<Task> removals;
  for (const auto& wave : waves) {
    for (const ProjectMember& member : wave) {
      removals.push_back({member.name, [docker, id = member.id] { return docker.remove_container(id, false); }});
    }
  }
  co_await all_at_once(std::move(removals), outcome.failures);

  const std::string label = std::string(project_label) + "=" + project;
  // Its networks: one another container still uses stays, and the daemon says why.
  std::vector<wire::NetworkSummary> networks;
  try {
    networks = co_await docker.list_networks(label);
  } catch (const wire::DockerError& e) {
    outcome.failures.push_back("networks of " + project + ": " + e.what());
  }
  std::vector<Task> network_removals;
  for (const wire::NetworkSummary& network : networks) {
    network_removals.push_back(
        {"network " + network.Name, [docker, id = network.Id] { return docker.remove_network(id); }});
  }
  co_await all_at_once(std::move(network_removals), outcome.failures);

  if (volumes) {
    std::vector<wire::Volume> found;
    try {
      found = co_await docker.list_volumes(label);
    } catch (const wire::DockerError& e) {
      outcome.failures.push_back("volumes of " + project + ": " + e.what());
    }
    std::vector<Task> volume_removals;
    for (const wire::Volume& volume : found) {
      volume_removals.push_back({"volume " + volume.Name, [docker, name = volume.Name]() -> asio::awaitable<void> {
                                   const wire::VolumeRemoval removal = co_await docker.remove_volume(name);
                                   if (const auto* refused = std::get_if<wire::VolumeConflict>(&removal)) {
                                     throw JobFailure(refused->message);
                                   }
                                 }});
    }
    co_await all_at_once(std::move(volume_removals), outcome.failures);
  }
  done(std::move(outcome));
}

}  // namespace zarured::jobs
