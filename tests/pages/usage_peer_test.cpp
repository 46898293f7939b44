// The Instances page's CPU and memory against the real daemon of the docker_peer fixture
// (DOCKER_HOST): a container that burns a core, one that holds 40 MB, and one that stops.

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/app_fixture.hpp"
#include "support/docker_cli.hpp"
#include "support/job_runner.hpp"
#include "support/page_rows.hpp"

namespace zarured::pages {
namespace {

using namespace std::chrono_literals;
using test::AppFixture;
using test::docker;
using test::Drawn;
using test::sample;
using test::unique;

// How long the busy container may take to show its core: the task's own bound.
constexpr auto busy_shown_within = 5s;
// How far the memory shown may be from `docker stats`' (both take their own sample).
constexpr std::int64_t memory_agreement = 3'000'000;

// The application on the fixture's daemon, on the Instances page; its containers go at the end.
struct UsagePeer {
  AppFixture f;
  std::vector<std::string> made;

  UsagePeer() {
    const auto api = docker("version --format '{{.Server.APIVersion}}'");
    wire::SystemVersion version;
    version.ApiVersion = api ? api->substr(0, api->find('\n')) : "";
    f.apply(app::EngineStatus{version});
  }
  ~UsagePeer() {
    for (const std::string& name : made) {
      (void)docker("rm -f " + name);
    }
  }
  // A fresh list, as a click on "Instances" fetches it.
  void instances() {
    f.painter.click("Instances");
    frame();
  }
  void frame() {
    f.frame();
    test::run_all(f.jobs);
    f.frame();
  }
  [[nodiscard]] std::string id_of(const std::string& name) const {
    const auto id = docker("inspect --format '{{.Id}}' " + name);
    return id ? id->substr(0, id->find('\n')) : "";
  }
  [[nodiscard]] const app::UsageFigures* figures(const std::string& id) {
    const app::ContainerUsage* usage = f.instances().usage.store.find(id);
    return usage != nullptr && usage->figures ? &*usage->figures : nullptr;
  }
  // The texts of the row that names `name`, empty when none does.
  [[nodiscard]] std::vector<std::string> row_of(const std::string& name) const {
    for (const auto& row : test::rows(f.painter)) {
      if (std::find(row.begin(), row.end(), name) != row.end()) {
        return row;
      }
    }
    return {};
  }
};

// `docker stats`' memory of `name` in bytes ("40.2MiB / 15.6GiB"), or none.
std::optional<std::int64_t> cli_memory(const std::string& name) {
  const auto out = docker("stats --no-stream --format '{{.MemUsage}}' " + name);
  if (!out) {
    return std::nullopt;
  }
  double value = 0;
  char unit[8] = {};
  if (std::sscanf(out->c_str(), "%lf%7[A-Za-z]", &value, unit) != 2) {
    return std::nullopt;
  }
  const std::string u(unit);
  const double scale = u == "KiB" ? 1024.0 : u == "MiB" ? 1024.0 * 1024 : u == "GiB" ? 1024.0 * 1024 * 1024 : 1.0;
  return static_cast<std::int64_t>(value * scale);
}

TEST(UsagePeer, ABusyContainerShowsACoreAHeldOneItsMemoryAndAStoppedOneLeavesTheRows) {
  UsagePeer peer;
  const std::string busy = unique("zarured-busy-");
  const std::string holder = unique("zarured-holds-");
  peer.made = {busy, holder};
  ASSERT_TRUE(docker("run -d --name " + busy + " " + sample + " sh -c 'while :; do :; done'"));
  // 40 MB in the container's tmpfs: charged to its memory, not page cache that can be dropped.
  ASSERT_TRUE(docker("run -d --name " + holder + " " + sample +
                     " sh -c 'head -c 40000000 /dev/zero > /dev/shm/held; exec sleep 1000'"));
  const std::string busy_id = peer.id_of(busy);
  const std::string holder_id = peer.id_of(holder);
  peer.instances();

  const auto started = std::chrono::steady_clock::now();
  std::optional<double> shown;
  while (std::chrono::steady_clock::now() - started < busy_shown_within) {
    peer.frame();
    if (const app::UsageFigures* figures = peer.figures(busy_id); figures != nullptr && figures->cpu_percent) {
      shown = figures->cpu_percent;
      if (*shown >= 50.0) {
        break;
      }
    }
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(shown.has_value()) << "no CPU figure within " << busy_shown_within.count() << " s";
  EXPECT_GE(*shown, 50.0);
  // The row says it, in the cell beside "Stop".
  const std::vector<std::string> row = peer.row_of(busy);
  ASSERT_GE(row.size(), 3U);
  EXPECT_EQ(row[1], app::cpu_text(*shown));

  const app::UsageFigures* held = peer.figures(holder_id);
  ASSERT_NE(held, nullptr);
  ASSERT_TRUE(held->memory_used.has_value());
  const std::optional<std::int64_t> cli = cli_memory(holder);
  ASSERT_TRUE(cli.has_value());
  EXPECT_GE(*held->memory_used, 40'000'000);
  EXPECT_NEAR(static_cast<double>(*held->memory_used), static_cast<double>(*cli), memory_agreement);

  // Stopped: the row goes, and its sampling with it. The engine may list it as running for a
  // moment after the stop returned: the list is asked again, 20 times a tenth of a second at most.
  ASSERT_TRUE(docker("stop -t 0 " + busy));
  peer.instances();
  for (int attempt = 0; attempt < 20 && !peer.row_of(busy).empty(); ++attempt) {
    std::this_thread::sleep_for(100ms);
    peer.instances();
  }
  EXPECT_TRUE(peer.row_of(busy).empty());
  EXPECT_EQ(peer.figures(busy_id), nullptr);
  peer.frame();
  const app::ContainerUsage* ended = peer.f.instances().usage.store.find(busy_id);
  ASSERT_NE(ended, nullptr);
  EXPECT_FALSE(ended->in_flight);
}

}  // namespace
}  // namespace zarured::pages
