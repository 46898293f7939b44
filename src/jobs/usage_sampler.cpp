#include "jobs/usage_sampler.hpp"

#include <utility>

namespace zarured::jobs {

Job sample_usage(wire::DockerClient docker, std::string id, ResultCallback<std::optional<wire::UsageSample>> done) {
  std::optional<wire::UsageSample> sample;
  try {
    sample = co_await docker.container_usage(std::move(id));
  } catch (const wire::DockerError&) {
    // A missed sample is a skipped tick, not a failure to report.
  }
  done(std::move(sample));
}

Job get_processes(wire::DockerClient docker, std::string id, ResultCallback<std::optional<wire::ContainerTop>> done) {
  std::optional<wire::ContainerTop> top;
  try {
    top = co_await docker.container_top(std::move(id));
  } catch (const wire::DockerError&) {
    // The pane says it has none and offers to ask again.
  }
  done(std::move(top));
}

}  // namespace zarured::jobs
