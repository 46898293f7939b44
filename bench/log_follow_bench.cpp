// A container's log followed by the real pane for a while: the real frame (headless Dear ImGui, as
// bench/frame_bench.cpp), the real log job on the real runtime against the daemon named by
// DOCKER_HOST, frames drawn as the window draws them: only when a repaint was asked for, at most
// one per display refresh (60 Hz). Prints one line of figures:
//
//   usage: log_follow_bench CONTAINER_ID SECONDS [TAIL_LINES_EXPECTED]
//   prints: rss_before_kB rss_peak_kB rss_end_kB frames seconds frame_cpu_ns lines_taken
//           first_lines_us first_full_us
//
// rss_before is the process with the pane open on a container with no log yet (the window before);
// frame_cpu_ns the main thread's CPU per frame (taking the lines and drawing); first_lines_us the
// time from the selection to the first frame that shows a line, first_full_us to the first that
// shows TAIL_LINES_EXPECTED lines (when given).

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "headless_frame.hpp"
#include "jobs/runtime.hpp"

namespace {

using namespace zarured;
using Clock = std::chrono::steady_clock;

long rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      long kb = 0;
      status >> kb;
      return kb;
    }
  }
  return 0;
}

std::int64_t thread_cpu_ns() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A repaint handle as the window's: a request wakes the loop.
class WakingContext final : public ui::Context {
 public:
  void request_repaint() override { asked.store(true); }
  void request_repaint_after(std::chrono::steady_clock::duration /*delay*/) override { asked.store(true); }
  std::atomic<bool> asked{false};
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: DOCKER_HOST=tcp://HOST:PORT %s CONTAINER_ID SECONDS [TAIL_LINES_EXPECTED]\n", argv[0]);
    return 2;
  }
  const std::string id = argv[1];
  const double seconds = std::stod(argv[2]);
  const std::size_t expected = argc > 3 ? std::stoul(argv[3]) : 0;
  auto runtime = jobs::Runtime::create();
  bench::HeadlessFrame imgui;
  auto app = app::create_app(runtime.executor());
  app->follow_events = false;
  auto ui = std::make_shared<WakingContext>();
  app->page = app::Page::Instances;
  wire::ContainerSummary container;
  container.Id = id;
  container.Names = std::vector<std::string>{"/followed"};
  container.Image = "zarured-sample:latest";
  container.State = "running";
  pages::deliver(*app, imgui.rooms(), app::ContainerList{{container}});

  // The window before: the page drawn a while, the pane not yet open.
  for (int i = 0; i < 30; ++i) {
    imgui.frame(*app, ui);
  }
  const long before = rss_kb();
  long peak = before;

  constexpr auto refresh = std::chrono::microseconds(16'667);
  const auto selected = Clock::now();
  pages::select_container(imgui.instances(), *app, 0);
  imgui.frame(*app, ui);
  std::int64_t first_lines_us = -1;
  std::int64_t first_full_us = -1;
  std::uint64_t frames = 1;
  std::int64_t cpu = 0;
  auto last_frame = Clock::now();
  const auto end = selected + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  int owed = 3;  // the window draws a few frames after every wake
  while (Clock::now() < end) {
    if (ui->asked.exchange(false)) {
      owed = 3;
    }
    if (owed == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    --owed;
    const auto due = last_frame + refresh;
    if (Clock::now() < due) {
      std::this_thread::sleep_until(due);
    }
    last_frame = Clock::now();
    const std::int64_t start = thread_cpu_ns();
    imgui.frame(*app, ui);
    cpu += thread_cpu_ns() - start;
    ++frames;
    const std::size_t lines = imgui.instances().log ? imgui.instances().log->lines.size() : 0;
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - selected).count();
    if (first_lines_us < 0 && lines > 0) {
      first_lines_us = since;
    }
    if (first_full_us < 0 && expected > 0 && lines >= expected) {
      first_full_us = since;
    }
    if (frames % 30 == 0) {
      peak = std::max(peak, rss_kb());
    }
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - selected).count();
  peak = std::max(peak, rss_kb());
  const std::size_t kept = imgui.instances().log ? imgui.instances().log->lines.size() + imgui.instances().log->lines.dropped() : 0;
  std::printf("%ld %ld %ld %llu %.3f %lld %zu %lld %lld\n", before, peak, rss_kb(),
              static_cast<unsigned long long>(frames), elapsed, static_cast<long long>(cpu / static_cast<std::int64_t>(frames)),
              kept, static_cast<long long>(first_lines_us), static_cast<long long>(first_full_us));
  std::fflush(stdout);
  // The stream and its job end with the process.
  std::_Exit(0);
}
