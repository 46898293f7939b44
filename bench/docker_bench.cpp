// Costs of an image pull's progress: reading the streamed records and keeping the
// download table (records/s), and applying a burst of progress messages in one frame.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include "app/zarured_app.hpp"
#include "jobs/docker_jobs.hpp"
#include "wire/pull_lines.hpp"

namespace {

using namespace zarured;

constexpr int layers = 100;
constexpr int records = 100'000;
constexpr std::int64_t layer_size = 50'000'000;

std::string layer_id(int layer) {
  char id[16];
  std::snprintf(id, sizeof id, "%012x", 0xa1b2c300U + static_cast<unsigned>(layer));
  return id;
}

// A pull answer as the daemon streams it: every layer announced, then "Downloading"
// records spread over the layers, then completion and extraction, `records` lines in all.
std::string synthetic_pull() {
  std::string body = R"({"status":"Pulling from library/nextcloud","id":"latest"})"
                     "\r\n";
  int written = 1;
  const auto line = [&](const std::string& text) {
    body += text;
    body += "\r\n";
    ++written;
  };
  for (int l = 0; l < layers; ++l) {
    line(R"({"status":"Pulling fs layer","progressDetail":{},"id":")" + layer_id(l) + R"("})");
  }
  const int tail = 3 * layers + 2;
  const int downloading = records - written - tail;
  for (int i = 0; i < downloading; ++i) {
    const int l = i % layers;
    const std::int64_t current = layer_size * (i / layers + 1) / (downloading / layers + 1);
    line(R"({"status":"Downloading","progressDetail":{"current":)" + std::to_string(current) +
         R"(,"total":)" + std::to_string(layer_size) + R"(},"progress":"[=====>    ] 12.3MB/50MB","id":")" +
         layer_id(l) + R"("})");
  }
  for (int l = 0; l < layers; ++l) {
    line(R"({"status":"Download complete","progressDetail":{},"id":")" + layer_id(l) + R"("})");
  }
  for (int l = 0; l < layers; ++l) {
    line(R"({"status":"Extracting","progressDetail":{"current":1,"total":2},"id":")" + layer_id(l) + R"("})");
    line(R"({"status":"Pull complete","progressDetail":{},"id":")" + layer_id(l) + R"("})");
  }
  line(R"({"status":"Digest: sha256:0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"})");
  line(R"({"status":"Status: Downloaded newer image for nextcloud:latest"})");
  return body;
}

// Line framing, decoding and the download table, fed in pieces as a socket hands them over.
void BM_PullStream(benchmark::State& state) {
  const std::string body = synthetic_pull();
  const auto piece = static_cast<std::size_t>(state.range(0));
  std::int64_t posted = 0;
  for (auto _ : state) {
    wire::PullLines lines;
    jobs::DownloadTable table;
    jobs::Progress last;
    const auto drain = [&] {
      while (auto item = lines.take()) {
        if (auto sums = table.apply(std::get<wire::CreateImageInfo>(*item))) {
          last = *sums;
          ++posted;
        }
      }
    };
    for (std::size_t at = 0; at < body.size(); at += piece) {
      lines.feed(std::string_view(body).substr(at, piece));
      drain();
    }
    lines.finish();
    drain();
    benchmark::DoNotOptimize(last);
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
  state.counters["posted/run"] = static_cast<double>(posted) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PullStream)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

// The download table alone, on records already decoded.
void BM_DownloadTable(benchmark::State& state) {
  const std::string body = synthetic_pull();
  wire::PullLines lines;
  lines.feed(body);
  lines.finish();
  std::vector<wire::CreateImageInfo> decoded;
  while (auto item = lines.take()) {
    decoded.push_back(std::get<wire::CreateImageInfo>(*item));
  }
  for (auto _ : state) {
    jobs::DownloadTable table;
    for (const auto& record : decoded) {
      benchmark::DoNotOptimize(table.apply(record));
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(decoded.size()));
}
BENCHMARK(BM_DownloadTable)->Unit(benchmark::kMillisecond);

// One frame's drain of a burst of progress messages, as a fast pull posts them.
void BM_DrainProgressBurst(benchmark::State& state) {
  const auto burst = static_cast<std::int64_t>(state.range(0));
  boost::asio::io_context io;
  auto app = app::create_app(io.get_executor());
  for (auto _ : state) {
    state.PauseTiming();
    for (std::int64_t i = 0; i < burst; ++i) {
      (void)app->tx.send(app::DownloadProgress{i, burst});
    }
    state.ResumeTiming();
    for (app::Message& message : app->rx.drain()) {
      app::apply(*app, std::move(message));
    }
    benchmark::DoNotOptimize(app->progress);
  }
  state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_DrainProgressBurst)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
