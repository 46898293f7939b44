// Listing images through our Docker client against a real daemon (DOCKER_HOST),
// one request after another on a kept-alive connection.

#include <cstdio>
#include <cstdlib>
#include <future>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "wire/docker_client.hpp"

namespace {

using namespace zarured;

void BM_ListImages(benchmark::State& state) {
  if (std::getenv("DOCKER_HOST") == nullptr) {
    state.SkipWithError("DOCKER_HOST names no daemon");
    return;
  }
  boost::asio::io_context io;
  {
    const auto client = wire::DockerClient::from_environment();
    std::size_t images = 0;
    for (auto _ : state) {
      auto listed = boost::asio::co_spawn(io, client.list_images(), boost::asio::use_future);
      io.restart();
      io.run();
      images = listed.get().size();
      benchmark::DoNotOptimize(images);
    }
    state.counters["images"] = static_cast<double>(images);
  }
  // Idle connections belong to `io`: let them go before it.
  io.restart();
  io.run();
}
BENCHMARK(BM_ListImages)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
