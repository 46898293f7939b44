#include "jobs/usage_sampler.hpp"

#include <cstddef>
#include <memory>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

namespace zarured::jobs {

namespace {

namespace asio = boost::asio;

// The samples of one job's containers as they come, and who gets them once the last has.
struct Gathered {
  UsageSamples samples;
  std::size_t left = 0;
  ResultCallback<UsageSamples> done;
};

// On the job's strand, as every one of its requests: the count needs no lock.
asio::awaitable<void> sample_one(wire::DockerClient docker, std::shared_ptr<Gathered> gathered, std::size_t index) {
  try {
    gathered->samples[index].second = co_await docker.container_usage(gathered->samples[index].first);
  } catch (const wire::DockerError&) {
    // A missed sample is a skipped tick, not a failure to report.
  }
  if (--gathered->left == 0) {
    gathered->done(std::move(gathered->samples));
  }
}

}  // namespace

Job sample_usage(wire::DockerClient docker, std::vector<std::string> ids, ResultCallback<UsageSamples> done) {
  auto gathered = std::make_shared<Gathered>();
  gathered->left = ids.size();
  gathered->done = std::move(done);
  for (std::string& id : ids) {
    gathered->samples.emplace_back(std::move(id), std::nullopt);
  }
  if (gathered->left == 0) {
    gathered->done({});
    co_return;
  }
  // The requests go out together, each on a connection of its own: one slow answer holds back
  // only the message, not the other requests.
  const auto strand = co_await asio::this_coro::executor;
  for (std::size_t index = 0; index < gathered->samples.size(); ++index) {
    asio::co_spawn(strand, sample_one(docker, gathered, index), asio::detached);
  }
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
