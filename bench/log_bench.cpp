// The cost of one frame of the real program (pages::frame through the real Dear ImGui painter,
// headless as in frame_bench) on the Instances page with a container's pane and its log: 100
// lines shown against 100,000, lines of 16 KiB (the cut) and a flood of lines taken between two
// frames; and what a single 10 MB line without a newline leaves in memory.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include "headless_frame.hpp"
#include "wire/log_reader.hpp"

namespace {

using namespace zarured;

// The lines of a busy service: a time, a level, some words, now and then a colour and stderr.
std::vector<wire::LogLine> service_lines(std::uint64_t from, std::size_t count) {
  wire::LogReader reader(true);
  std::string bytes;
  for (std::uint64_t i = from; i < from + count; ++i) {
    bytes += "2026-01-02T03:04:05.123Z ";
    bytes += i % 10 == 0 ? "\x1b[31mERROR\x1b[0m" : "\x1b[32mINFO\x1b[0m";
    bytes += " request " + std::to_string(i) + " served GET /api/v1/items?page=" + std::to_string(i % 97) +
             " in 12 ms\r\n";
  }
  std::vector<wire::LogLine> lines;
  (void)reader.feed(bytes, lines);
  for (std::size_t i = 0; i < lines.size(); i += 7) {
    lines[i].source = wire::LogSource::Stderr;
  }
  return lines;
}

struct LogFrame {
  bench::HeadlessFrame imgui;
  boost::asio::io_context jobs;
  std::unique_ptr<app::ZaruredApp> app = app::create_app(jobs.get_executor());
  std::shared_ptr<bench::CountingContext> ui = std::make_shared<bench::CountingContext>();

  LogFrame() {
    app->follow_events = false;
    app->follow_logs = false;
    app->page = app::Page::Instances;
    wire::ContainerSummary running;
    running.Id = std::string(64, 'a');
    running.Names = std::vector<std::string>{"/busy"};
    running.Image = "busy:latest";
    running.State = "running";
    pages::deliver(*app, imgui.rooms(), app::ContainerList{{running}});
    pages::select_container(imgui.instances(), *app, 0);
    imgui.frame(*app, ui);
  }
  void frame() { imgui.frame(*app, ui); }
  pages::InstancesPage& instances() { return imgui.instances(); }
};

// A pane that follows its log: the frame draws the lines at the end.
void BM_LogFrame(benchmark::State& state) {
  LogFrame f;
  f.instances().log->lines.append(service_lines(0, static_cast<std::size_t>(state.range(0))));
  f.frame();
  f.frame();
  for (auto _ : state) {
    f.frame();
  }
  state.counters["lines"] = static_cast<double>(f.instances().log->lines.size());
}
// Other work on a shared machine only ever adds time: the least disturbed repetition is reported as "min".
double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

BENCHMARK(BM_LogFrame)->Arg(100)->Arg(100'000)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", least);

// Every line cut at 16 KiB, as many as the pane keeps (its bound of bytes).
void BM_LogFrameLongLines(benchmark::State& state) {
  LogFrame f;
  wire::LogReader reader(true);
  std::vector<wire::LogLine> lines;
  const std::string line = std::string(100'000, 'x') + "\r\n";
  for (int i = 0; i < 3'000; ++i) {
    (void)reader.feed(line, lines);
  }
  f.instances().log->lines.append(std::move(lines));
  f.frame();
  f.frame();
  for (auto _ : state) {
    f.frame();
  }
  state.counters["lines"] = static_cast<double>(f.instances().log->lines.size());
}
BENCHMARK(BM_LogFrameLongLines)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", least);

// Lines pour in: before every frame a batch of 2,000 is taken (a container writing some 120,000
// lines a second against a 60 Hz display), the pane at its bound, dropping the oldest. The batch
// comes made into a block, as the log job's worker makes it; taking it and dropping the oldest
// lines are timed with the frame.
void BM_LogFrameFlood(benchmark::State& state) {
  LogFrame f;
  constexpr std::size_t batch = 2'000;
  std::uint64_t next = 0;
  for (; next < app::LogStore::default_max_lines; next += batch) {
    f.instances().log->lines.append(service_lines(next, batch));
  }
  f.frame();
  std::vector<std::vector<wire::LogLine>> batches;
  for (int i = 0; i < 64; ++i) {
    batches.push_back(service_lines(next, batch));
    next += batch;
  }
  std::size_t taken = 0;
  for (auto _ : state) {
    state.PauseTiming();
    app::LogBlock block(batches[taken % batches.size()]);
    state.ResumeTiming();
    f.instances().log->lines.append(std::move(block));
    f.frame();
    ++taken;
  }
  state.counters["lines"] = static_cast<double>(f.instances().log->lines.size());
}
BENCHMARK(BM_LogFrameFlood)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", least);

// The same flood, the frame alone timed: what drawing costs while the lines pour in.
void BM_LogFrameFloodDrawn(benchmark::State& state) {
  LogFrame f;
  constexpr std::size_t batch = 2'000;
  std::uint64_t next = 0;
  for (; next < app::LogStore::default_max_lines; next += batch) {
    f.instances().log->lines.append(service_lines(next, batch));
  }
  f.frame();
  for (auto _ : state) {
    state.PauseTiming();
    f.instances().log->lines.append(service_lines(next, batch));
    next += batch;
    state.ResumeTiming();
    f.frame();
  }
  state.counters["lines"] = static_cast<double>(f.instances().log->lines.size());
}
BENCHMARK(BM_LogFrameFloodDrawn)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", least);

}  // namespace

BENCHMARK_MAIN();
