#include "jobs/usage_sampler.hpp"

#include <utility>

namespace zarured::jobs {

Job sample_usage(wire::DockerClient docker, std::vector<std::string> ids, ResultCallback<UsageSamples> done) {
  UsageSamples samples;
  samples.reserve(ids.size());
  for (std::string& id : ids) {
    std::optional<wire::UsageSample> sample;
    try {
      sample = co_await docker.container_usage(id);
    } catch (const wire::DockerError&) {
      // A missed sample is a skipped tick, not a failure to report.
    }
    samples.emplace_back(std::move(id), std::move(sample));
  }
  done(std::move(samples));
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
