// The Instances page's CPU and memory: what it samples (rows in view only, nothing while the
// window is minimised or another page shows), its cells and its pane's graphs.

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/app_fixture.hpp"
#include "support/docker_env.hpp"
#include "support/job_runner.hpp"
#include "support/scripted_server.hpp"

namespace zarured::pages {
namespace {

using namespace std::chrono_literals;
using test::AppFixture;
using test::Drawn;

const std::string one_shot =
    R"({"cpu_stats":{"cpu_usage":{"total_usage":100},"system_cpu_usage":1000,"online_cpus":1},)"
    R"("precpu_stats":{"cpu_usage":{"total_usage":0}},"memory_stats":{"usage":41900000,"limit":512000000}})";

app::EngineStatus engine_at(std::string api) {
  wire::SystemVersion version;
  version.Version = "20.10.24+dfsg1";
  version.ApiVersion = std::move(api);
  return app::EngineStatus{version};
}

std::vector<wire::ContainerSummary> running(std::size_t count) {
  std::vector<wire::ContainerSummary> list;
  for (std::size_t i = 0; i < count; ++i) {
    wire::ContainerSummary c;
    c.Id = "c" + std::to_string(i);
    c.Names = std::vector<std::string>{"/web" + std::to_string(i)};
    c.State = "running";
    list.push_back(c);
  }
  return list;
}

// The Instances page of `count` running containers on an engine of API `api`, its daemon a
// scripted one that answers every stats request, on a clock of the test's own.
struct Sampled {
  explicit Sampled(std::size_t count, std::string api = "1.41")
      : server({}, {test::ScriptedRoute{"GET /v1.41/containers/", test::reply(200, one_shot)}}),
        host(server.address()) {
    f.app->clock = [this] { return now; };
    f.app->page = app::Page::Instances;
    f.apply(engine_at(std::move(api)));
    f.apply(app::ContainerList{running(count)});
  }
  // Draws a frame, lets the jobs it started run to their end, and takes what they sent.
  void frame() {
    f.frame();
    test::run_all(f.jobs);
    f.frame();
  }
  // The containers asked for so far, each once however often.
  [[nodiscard]] std::vector<std::string> sampled() const {
    std::vector<std::string> out;
    for (const std::string& request : server.requests()) {
      const std::size_t begin = request.find("/containers/") + 12;
      out.push_back(request.substr(begin, request.find('/', begin) - begin));
    }
    return out;
  }
  test::ScriptedServer server;
  const test::DockerHost host;
  AppFixture f;
  app::TimePoint now = std::chrono::steady_clock::now();
};

TEST(UsageView, OnlyTheRowsInViewAreSampledEveryTwoSecondsEachWithItsFigures) {
  Sampled page(30);
  page.f.painter.view_rows(0, 3);
  page.frame();
  EXPECT_EQ(page.sampled(), (std::vector<std::string>{"c0", "c1", "c2"}));
  // The rows show their figures, the CPU's cell says what its percent is of.
  const auto cells = page.f.painter.texts(Drawn::Kind::Label);
  EXPECT_NE(std::find(cells.begin(), cells.end(), "41.9 MB / 512.0 MB"), cells.end());
  // The frame asks to be woken when the next sample is due, and not before.
  const auto timed = page.f.ui->take_timed();
  ASSERT_FALSE(timed.empty());
  EXPECT_EQ(timed.back(), 2s);

  page.now += 1s;
  page.frame();
  EXPECT_EQ(page.server.requests().size(), 3U);
  page.now += 1s;
  page.frame();
  EXPECT_EQ(page.server.requests().size(), 6U);
  // Scrolled: the rows now in view are sampled, those gone out of view no more.
  page.f.painter.view_rows(20, 2);
  page.now += 2s;
  page.frame();
  const std::vector<std::string> sampled = page.sampled();
  EXPECT_EQ(std::vector<std::string>(sampled.begin() + 6, sampled.end()), (std::vector<std::string>{"c20", "c21"}));
  EXPECT_EQ(std::set<std::string>(sampled.begin(), sampled.end()).size(), 5U);
}

TEST(UsageView, NothingIsSampledMinimisedOnAnotherPageOrWithAnEngineBeforeOneShot) {
  {
    Sampled page(3);
    page.f.painter.on_screen = false;
    page.frame();
    page.now += 10s;
    page.frame();
    EXPECT_TRUE(page.server.requests().empty());
    // Nor does a minimised window wake for it.
    EXPECT_TRUE(page.f.ui->take_timed().empty());
    // Sampled again, it samples at once.
    page.f.painter.on_screen = true;
    page.frame();
    EXPECT_EQ(page.server.requests().size(), 3U);
  }
  {
    Sampled page(3);
    page.f.app->page = app::Page::Installed;
    page.frame();
    EXPECT_TRUE(page.server.requests().empty());
    EXPECT_TRUE(page.f.ui->take_timed().empty());
  }
  {
    Sampled page(3, "1.40");
    page.frame();
    EXPECT_TRUE(page.server.requests().empty());
  }
}

TEST(UsageView, ThePanesContainerIsSampledEverySecondAndItsGraphsKeepTheLastPointsOnly) {
  Sampled page(3);
  select_container(page.f.instances(), *page.f.app, 1);
  page.frame();
  page.now += 1s;
  page.frame();
  // The pane's container every second, the other rows every two.
  EXPECT_EQ(page.sampled(), (std::vector<std::string>{"c0", "c1", "c2", "c1"}));

  const auto graph_points = [&page] {
    std::vector<std::size_t> out;
    for (const Drawn& d : page.f.frame().drawn) {
      if (d.kind == Drawn::Kind::Graph) {
        out.push_back(d.count);
      }
    }
    return out;
  };
  // A point a second from counters that grow, up to the bound.
  for (std::int64_t i = 0; i < 320; ++i) {
    wire::UsageSample s;
    s.cpu_total = i * 250'000'000;
    s.system_total = i * 1'000'000'000;
    s.online_cpus = 1;
    s.memory_usage = 1'000;
    page.now += 1s;
    page.f.apply(app::UsageSampled{{{"c1", s}}});
    if (i == 10) {
      EXPECT_EQ(graph_points(), std::vector<std::size_t>(6, 10));
    }
  }
  EXPECT_EQ(graph_points(), std::vector<std::size_t>(6, app::usage_history_points));
  const auto labels = page.f.painter.texts(Drawn::Kind::Label);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "CPU 25 % of one core, memory 1.0 kB"), labels.end());

  // The container stops: its row has no figures any more, and its graphs take no more points.
  std::vector<wire::ContainerSummary> list = running(3);
  list[1].State = "exited";
  page.f.apply(app::ContainerList{list});
  page.f.instances().show_stopped = true;
  page.frame();
  EXPECT_EQ(graph_points(), std::vector<std::size_t>(6, app::usage_history_points));
  const std::size_t asked = page.server.requests().size();
  page.now += 5s;
  page.frame();
  const std::vector<std::string> sampled = page.sampled();
  EXPECT_EQ(std::count(sampled.begin() + static_cast<std::ptrdiff_t>(asked), sampled.end(), "c1"), 0);
  EXPECT_GT(sampled.size(), asked);
}

}  // namespace
}  // namespace zarured::pages
