// The engine line against a real daemon of the test's own (tools/peers/docker-peer.sh on ports
// of its own, in a state folder of its own): shown; the daemon stopped, unreachable within ten
// seconds; started again, back within ten seconds with the shown list fetched again.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "support/app_fixture.hpp"
#include "support/docker_env.hpp"
#include "support/job_thread.hpp"

namespace zarured::pages {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::AppFixture;
using test::frames_until;
using test::JobThread;

// Ports of this test's own daemon and registry, apart from the shared peer's.
constexpr int own_port = 23766;
constexpr int own_registry_port = 25006;
const std::string own_host = "tcp://127.0.0.1:" + std::to_string(own_port);

// The peer script with `command` on the test's own state folder, on the test daemon's engine;
// whether it succeeded.
bool peer(const std::string& command, const std::string& dir) {
  const std::string line = std::string(ZARURED_DOCKER_PEER_SCRIPT) + " " + command + " " + dir + " --port " +
                           std::to_string(own_port) + " --registry-port " + std::to_string(own_registry_port) +
                           " --engine " ZARURED_TEST_DOCKER_ENGINE " >/dev/null";
  return std::system(line.c_str()) == 0;
}

bool docker(const std::string& arguments) {
  const std::string line = "/usr/bin/docker -H " + own_host + " " + arguments + " >/dev/null";
  return std::system(line.c_str()) == 0;
}

// A daemon and its registry under a fresh short folder (containerd's socket path has a limit),
// stopped and removed at the end.
class OwnDaemon {
 public:
  OwnDaemon() {
    std::string pattern = "/tmp/zr-engine-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      ADD_FAILURE() << "no state folder";
      return;
    }
    dir_ = pattern;
  }
  OwnDaemon(const OwnDaemon&) = delete;
  OwnDaemon& operator=(const OwnDaemon&) = delete;
  ~OwnDaemon() {
    if (!dir_.empty()) {
      EXPECT_TRUE(peer("stop", dir_));
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }
  [[nodiscard]] bool start() const { return !dir_.empty() && peer("start", dir_); }
  [[nodiscard]] bool stop() const { return peer("stop", dir_); }

 private:
  std::string dir_;
};

long long ms_since(Clock::time_point from) {
  return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - from).count());
}

bool lists(const app::ZaruredApp& app, const std::string& name) {
  return std::any_of(app.containers.begin(), app.containers.end(), [&](const wire::ContainerSummary& c) {
    return c.Names && !c.Names->empty() && c.Names->front() == "/" + name;
  });
}

TEST(EngineLinePeer, ShownThenUnreachableWithinTenSecondsOfItsStopAndBackWithinTenSecondsOfItsStart) {
  const OwnDaemon daemon;
  ASSERT_TRUE(daemon.start()) << "the test's own daemon did not start";
  const test::DockerHost host(own_host);
  AppFixture f;
  f.app->follow_events = true;
  JobThread jobs(f);
  f.painter.click("Instances");

  const std::regex up(R"(Engine [^ ,]+, API 1\.[0-9]+, [0-9]+ running, images [0-9.]+ k?[MGk]?B)");
  ASSERT_TRUE(frames_until(f, [&] { return std::regex_match(f.app->engine_line, up); })) << f.app->engine_line;
  EXPECT_FALSE(f.app->containers_usage_line.empty());

  // A container made by another tool shows through the events.
  const std::string name = "zarured-engine-line-" + std::to_string(::getpid());
  ASSERT_TRUE(docker("create --name " + name + " zarured-sample:latest"));
  ASSERT_TRUE(frames_until(f, [&] { return lists(*f.app, name); })) << "the new container did not show";

  ASSERT_TRUE(daemon.stop());
  const auto stopped = Clock::now();
  // An engine that answered and went without the user says so, and offers the start.
  ASSERT_TRUE(frames_until(f, [&] { return f.app->engine_line == "Engine stopped on its own"; }, 10s))
      << f.app->engine_line;
  std::printf("unreachable shown %lld ms after the daemon stopped\n", ms_since(stopped));
  const auto buttons = f.frame().texts(test::Drawn::Kind::Button);
  EXPECT_NE(std::find(buttons.begin(), buttons.end(), "Start engine"), buttons.end());

  // What the window shows now comes from the daemon once it is back.
  f.app->containers.clear();
  f.app->running_containers.clear();
  ASSERT_TRUE(daemon.start()) << "the test's own daemon did not start again";
  const auto started = Clock::now();
  ASSERT_TRUE(frames_until(f, [&] { return std::regex_match(f.app->engine_line, up) && lists(*f.app, name); }, 10s))
      << f.app->engine_line;
  std::printf("back, with the list, %lld ms after the daemon answered again\n", ms_since(started));

  EXPECT_TRUE(docker("rm " + name));
  f.app.reset();
  EXPECT_TRUE(jobs.finish());
}

}  // namespace
}  // namespace zarured::pages
