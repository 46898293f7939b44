// The cost of one frame of the real program (pages::frame through the real Dear ImGui painter, in a
// headless Dear ImGui context: font atlas built, 640 by 480, NewFrame ... Render, no graphics backend)
// on the Installed page with 10 to 100,000 images listed, while the pointer moves over the rows.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include "headless_frame.hpp"
#include "image_list_json.hpp"
#include "pages/frame.hpp"
#include "wire/docker_codec.hpp"

namespace {

using namespace zarured;

// The pointer sweeps over the rows and their buttons, as a user's does (hovered buttons change
// colour), one frame a step, for as long as the benchmark runs.
void sweep_frames(benchmark::State& state, bench::HeadlessFrame& imgui, app::ZaruredApp& app,
                  const ui::ContextRef& ui) {
  std::uint64_t frame = 0;
  for (auto _ : state) {
    bench::HeadlessFrame::pointer(220.0F + static_cast<float>(frame % 40) * 10.0F,
                                  40.0F + static_cast<float>(frame * 7 % 430));
    imgui.frame(app, ui);
    ++frame;
  }
}

// Other work on a shared machine only ever adds time: the least disturbed repetition is reported as "min".
double least(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void BM_Frame(benchmark::State& state) {
  const auto rows = static_cast<std::uint64_t>(state.range(0));
  bench::HeadlessFrame imgui;
  boost::asio::io_context jobs;
  auto app = app::create_app(jobs.get_executor());
  auto ui = std::make_shared<bench::CountingContext>();
  auto decoded = wire::decode_image_list(bench::image_list_json(rows));
  if (!std::holds_alternative<wire::ImageSummaries>(decoded)) {
    state.SkipWithError("the image list does not decode");
    return;
  }
  app::apply(*app, app::ImageList{std::get<wire::ImageSummaries>(std::move(decoded))});
  app->page = app::Page::Installed;
  if (state.range(1) != 0) {
    // The engine line and the disk usage below the heading, as the engine watch leaves them.
    wire::SystemVersion version;
    version.Version = "20.10.24+dfsg1";
    version.ApiVersion = "1.41";
    app::apply(*app, app::EngineStatus{version});
    app::apply(*app, app::ContainerList{});
    app::apply(*app, app::DiskUsageFound{wire::DiskUsage{.LayersSize = 1'200'000'000, .images = rows}});
  }

  // Scrolled to the last rows: a click on the list, then End. Where the list stands does not change
  // what a frame draws, as long as the view is full.
  bench::HeadlessFrame::pointer(600.0F, 300.0F, true);
  imgui.frame(*app, ui);
  bench::HeadlessFrame::pointer(600.0F, 300.0F, false);
  bench::HeadlessFrame::key(ImGuiKey_End, true);
  imgui.frame(*app, ui);
  bench::HeadlessFrame::key(ImGuiKey_End, false);
  imgui.frame(*app, ui);

  sweep_frames(state, imgui, *app, ui);
  state.counters["rows"] = static_cast<double>(rows);
}
// The second argument: 1 with the engine line and the disk usage line drawn, 0 without.
BENCHMARK(BM_Frame)
    ->Args({10, 0})
    ->Args({1'000, 0})
    ->Args({10'000, 0})
    ->Args({100'000, 0})
    ->Args({10'000, 1})
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", least);

// The Volumes page with `rows` volumes, their sizes known and a few used by containers, while the
// pointer moves over the rows.
void BM_VolumesFrame(benchmark::State& state) {
  const auto rows = static_cast<std::uint64_t>(state.range(0));
  bench::HeadlessFrame imgui;
  boost::asio::io_context jobs;
  auto app = app::create_app(jobs.get_executor());
  app->follow_events = false;
  auto ui = std::make_shared<bench::CountingContext>();
  std::vector<wire::Volume> volumes;
  wire::VolumeSizes sizes;
  for (std::uint64_t i = 0; i < rows; ++i) {
    wire::Volume volume;
    // As anonymous volumes are named: 64 hexadecimal digits.
    volume.Name = std::string(48, 'a') + std::to_string(1'000'000'000'000'000 + i);
    volume.Driver = "local";
    volume.CreatedAt = "2026-12-01T10:00:00Z";
    sizes.volumes.push_back(wire::VolumeUsage{volume.Name, static_cast<std::int64_t>(i * 4096), 0});
    volumes.push_back(std::move(volume));
  }
  app->page = app::Page::Volumes;
  pages::deliver(*app, imgui.rooms(), app::VolumeList{std::move(volumes)});
  pages::deliver(*app, imgui.rooms(), app::VolumeSizesFound{std::move(sizes)});
  imgui.frame(*app, ui);
  sweep_frames(state, imgui, *app, ui);
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_VolumesFrame)
    ->Arg(100)
    ->Arg(10'000)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", least);

// The Instances page with 1,000 running containers, ungrouped or in `projects` compose projects of
// equal size (expanded: a row per project and one per container), while the pointer moves over the rows.
void BM_InstancesFrame(benchmark::State& state) {
  constexpr std::uint64_t containers = 1'000;
  const auto projects = static_cast<std::uint64_t>(state.range(0));
  bench::HeadlessFrame imgui;
  boost::asio::io_context jobs;
  auto app = app::create_app(jobs.get_executor());
  app->follow_events = false;
  app->follow_logs = false;
  auto ui = std::make_shared<bench::CountingContext>();
  std::vector<wire::ContainerSummary> list;
  for (std::uint64_t i = 0; i < containers; ++i) {
    wire::ContainerSummary c;
    c.Id = std::string(52, 'c') + std::to_string(1'000'000'000'000 + i);
    c.Image = "registry.example/team/service:1.2." + std::to_string(i % 10);
    c.State = "running";
    c.Status = "Up 3 hours";
    c.Ports = std::vector<wire::Port>{{"0.0.0.0", 80, static_cast<std::int64_t>(10'000 + i), "tcp"}};
    // Compose's labels either way: only the project label groups them.
    const std::string project = "project" + std::to_string(projects == 0 ? i : i % projects);
    const std::string service = "service" + std::to_string(i / std::max<std::uint64_t>(projects, 1));
    c.Names = std::vector<std::string>{"/" + project + "-" + service + "-1"};
    c.Labels = std::vector<std::pair<std::string, std::string>>{
        {"com.docker.compose.service", service},
        {"com.docker.compose.container-number", "1"},
        {"com.docker.compose.project.working_dir", "/home/user/" + project},
        {"com.docker.compose.project.config_files", "/home/user/" + project + "/compose.yaml"},
        {"com.docker.compose.oneoff", "False"}};
    if (projects != 0) {
      c.Labels->emplace_back("com.docker.compose.project", project);
    }
    list.push_back(std::move(c));
  }
  app->page = app::Page::Instances;
  pages::deliver(*app, imgui.rooms(), app::ContainerList{std::move(list)});
  imgui.frame(*app, ui);
  sweep_frames(state, imgui, *app, ui);
  state.counters["containers"] = static_cast<double>(containers);
}
// 0: ungrouped; 100: in 100 projects.
BENCHMARK(BM_InstancesFrame)
    ->Arg(0)
    ->Arg(100)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", least);

}  // namespace

BENCHMARK_MAIN();
