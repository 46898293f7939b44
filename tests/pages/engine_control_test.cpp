// "Stop engine", "Start engine" and "Restart engine" from the engine line's popup, with the
// instant fake wsl first on PATH: what the window asks, which wsl commands it runs and in which
// order, what it shows meanwhile and afterwards, and that a stopped engine costs the window
// nothing. What those commands print is read the way Windows' wsl writes it too.

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "app/engine_state.hpp"
#include "jobs/engine_control.hpp"
#include "support/app_fixture.hpp"
#include "support/docker_env.hpp"
#include "support/fake_wsl_log.hpp"
#include "support/job_thread.hpp"
#include "support/scripted_server.hpp"

namespace zarured::pages {
namespace {

using namespace std::chrono_literals;
using test::AppFixture;
using test::Drawn;
using test::frames_until;

namespace fs = std::filesystem;

const std::vector<std::string> stop_call{"-d", "zarured", "-e", "/usr/local/sbin/zarured-guard", "--stop"};
const std::vector<std::string> terminate_call{"--terminate", "zarured"};
const std::vector<std::string> list_call{"--list", "--running", "--quiet"};
const std::vector<std::string> launch_call{"-d", "zarured", "/usr/local/sbin/zarured-guard"};
const std::vector<std::string> memory_call{"-d", "zarured", "-e", "/usr/local/sbin/zarured-guard", "--memory"};

// The fake wsl first on PATH, its calls logged to a file of the test's own; the settings of
// `variables` (FAKE_WSL_EXIT, FAKE_WSL_LISTED) for this test alone.
class FakeWsl {
 public:
  using Settings = std::vector<std::pair<std::string, std::string>>;
  explicit FakeWsl(Settings variables = {})
      : log_(fs::temp_directory_path() / ("zarured-engine-control-" + std::to_string(::getpid()) + "-" +
                                          std::to_string(++made) + ".log")),
        variables_(std::move(variables)) {
    fs::remove(log_);
    const char* path = std::getenv("PATH");
    path_ = path != nullptr ? path : "";
    ::setenv("PATH", (std::string(FAKE_WSL_DIR) + ":" + path_).c_str(), 1);
    ::setenv("FAKE_WSL_LOG", log_.c_str(), 1);
    for (const auto& [name, value] : variables_) {
      ::setenv(name.c_str(), value.c_str(), 1);
    }
  }
  FakeWsl(const FakeWsl&) = delete;
  FakeWsl& operator=(const FakeWsl&) = delete;
  ~FakeWsl() {
    ::setenv("PATH", path_.c_str(), 1);
    ::unsetenv("FAKE_WSL_LOG");
    for (const auto& variable : variables_) {
      ::unsetenv(variable.first.c_str());
    }
    fs::remove(log_);
  }

  // The calls so far other than the memory figure's, which the open popup makes as it likes.
  [[nodiscard]] std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> found;
    if (!fs::exists(log_)) {
      return found;
    }
    for (const test::Call& call : test::read_calls(log_)) {
      if (call.args != memory_call) {
        found.push_back(call.args);
      }
    }
    return found;
  }

  // How many times the memory figure was asked for.
  [[nodiscard]] std::size_t memory_calls() const {
    if (!fs::exists(log_)) {
      return 0;
    }
    const std::vector<test::Call> all = test::read_calls(log_);
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [](const test::Call& call) { return call.args == memory_call; }));
  }

 private:
  // A call started by one test may log after that test has ended: each test has a log of its own.
  static inline int made = 0;
  fs::path log_;
  std::string path_;
  std::vector<std::pair<std::string, std::string>> variables_;
};

wire::ContainerSummary container(const std::string& name, const std::string& state) {
  wire::ContainerSummary c;
  c.Id = name;
  c.Names = std::vector<std::string>{"/" + name};
  c.Image = "zarured-sample:latest";
  c.State = state;
  return c;
}

const std::string version_line = "Engine 20.10.24+dfsg1, API 1.41, 2 running";

// An engine that answers with two running containers and one stopped, its popup open.
void engine_with_popup(AppFixture& f) {
  f.apply(app::EngineStatus{wire::SystemVersion{"20.10.24+dfsg1", "1.41", {}, {}, {}, {}}});
  f.apply(app::ContainerList{{container("a", "running"), container("b", "running"), container("c", "exited")}});
  ASSERT_EQ(f.app->engine_line, version_line);
  f.painter.click(version_line);
  f.frame();
  ASSERT_TRUE(f.rooms.engine_line.open());
}

bool has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(EngineControl, AStopWithRunningContainersIsAskedOnceThenStopsTheGuardEndsTheInstanceAndLeavesTheWindowIdle) {
  FakeWsl wsl(FakeWsl::Settings{{"FAKE_WSL_LISTED", "zarured"}});
  AppFixture f;
  engine_with_popup(f);
  auto& drawn = f.frame();
  EXPECT_TRUE(has(drawn.texts(Drawn::Kind::Label), "Version 20.10.24+dfsg1, API 1.41"));
  EXPECT_TRUE(has(drawn.texts(Drawn::Kind::Button), "Stop engine"));
  EXPECT_TRUE(has(drawn.texts(Drawn::Kind::Button), "Restart engine"));

  // The first click asks; nothing stops yet.
  f.painter.click("Stop engine");
  f.frame();
  EXPECT_TRUE(has(f.frame().texts(Drawn::Kind::Label), "Stop the engine and its 2 running containers?"));
  EXPECT_EQ(f.app->engine_run, app::EngineRun::Running);
  EXPECT_TRUE(wsl.calls().empty());

  f.painter.click("Stop engine");
  f.frame();
  EXPECT_EQ(f.app->engine_run, app::EngineRun::Stopping);
  EXPECT_EQ(f.app->engine_line, "Engine stopping");
  EXPECT_FALSE(f.app->engine_watch.has_value());

  ASSERT_TRUE(frames_until(f, [&] { return f.app->engine_run == app::EngineRun::Stopped; })) << f.app->engine_line;
  EXPECT_EQ(wsl.calls(), (std::vector<std::vector<std::string>>{stop_call, terminate_call, list_call}));
  const auto& stopped = f.frame();
  EXPECT_EQ(f.app->engine_line, "Engine stopped");
  EXPECT_TRUE(has(stopped.texts(Drawn::Kind::Label), "Engine stopped"));
  EXPECT_TRUE(has(stopped.texts(Drawn::Kind::Button), "Start engine"));
  EXPECT_FALSE(has(stopped.texts(Drawn::Kind::Button), "Stop engine"));
  EXPECT_TRUE(has(stopped.texts(Drawn::Kind::Label), "The engine is stopped: its lists come back when it starts."));
  // The fake listed no other distribution: WSL may stop its machine.
  EXPECT_TRUE(stopped.texts(Drawn::Kind::Note).empty());
  EXPECT_TRUE(f.app->containers.empty());
  EXPECT_FALSE(f.app->running_count.has_value());

  // A job the stop ended is no failure, and what the old watch still sent changes nothing.
  f.apply(app::JobFailed{app::Action::Pull, "connection reset", f.app->pulls_started});
  f.apply(app::ContainerList{{container("a", "running")}});
  f.apply(app::EngineStatus{jobs::EngineUnreachable{"connection refused"}});
  EXPECT_FALSE(f.app->status.has_value());
  EXPECT_TRUE(f.app->containers.empty());
  EXPECT_EQ(f.app->engine_line, "Engine stopped");

  // Idle: frames ask for no later frame, and the window asks nothing more of the engine.
  f.app->follow_events = true;
  const int repaints = f.ui->repaints;
  static_cast<void>(f.ui->take_timed());
  for (int i = 0; i < 5; ++i) {
    f.frame();
  }
  EXPECT_FALSE(f.app->engine_watch.has_value());
  EXPECT_TRUE(f.ui->take_timed().empty());
  EXPECT_EQ(f.ui->repaints, repaints);
  EXPECT_EQ(wsl.calls().size(), 3u);
}

TEST(EngineControl, StartLaunchesAsTheStartUpDoesAndShowsStartingUntilTheEngineAnswersOrItsLimitPasses) {
  FakeWsl wsl;
  AppFixture f;
  app::TimePoint now = std::chrono::steady_clock::now();
  f.app->clock = [&now] { return now; };
  f.app->engine_run = app::EngineRun::Stopped;
  f.app->engine_line = app::engine_state_line(*f.app);

  f.painter.click("Start engine");
  f.frame();
  EXPECT_EQ(f.app->engine_run, app::EngineRun::Starting);
  EXPECT_EQ(f.app->engine_line, "Engine starting");
  ASSERT_TRUE(frames_until(f, [&] { return !wsl.calls().empty(); }));
  EXPECT_EQ(wsl.calls(), (std::vector<std::vector<std::string>>{launch_call}));
  EXPECT_EQ(jobs::engine_launch_arguments(), launch_call);
  EXPECT_FALSE(has(f.frame().texts(Drawn::Kind::Button), "Start engine"));
  // It wakes when the start's time is up, not before.
  const auto timed = f.ui->take_timed();
  ASSERT_FALSE(timed.empty());
  EXPECT_EQ(timed.back(), std::chrono::steady_clock::duration(app::engine_start_limit));

  // What the guard says while dockerd starts, then the engine.
  f.apply(app::EngineStatus{wire::EngineStarting{"the engine is starting"}});
  EXPECT_EQ(f.app->engine_line, "Engine starting");
  f.apply(app::EngineStatus{wire::SystemVersion{"20.10.24+dfsg1", "1.41", {}, {}, {}, {}}});
  EXPECT_EQ(f.app->engine_run, app::EngineRun::Running);
  EXPECT_EQ(f.app->engine_line, "Engine 20.10.24+dfsg1, API 1.41");

  // A start that never answers: past the limit the line says so and offers the start again.
  f.app->engine_run = app::EngineRun::Stopped;
  f.painter.click("Start engine");
  f.frame();
  f.apply(app::EngineStatus{jobs::EngineUnreachable{"connection refused"}});
  now += app::engine_start_limit - 1s;
  EXPECT_EQ(f.frame().texts(Drawn::Kind::Label).front(), "Engine starting");
  now += 1s;
  f.frame();
  EXPECT_EQ(f.app->engine_run, app::EngineRun::Running);
  EXPECT_EQ(f.app->engine_line, "Engine unreachable at " + f.app->docker.address() + ": connection refused");
  EXPECT_TRUE(has(f.frame().texts(Drawn::Kind::Button), "Start engine"));
  EXPECT_TRUE(frames_until(f, [&] { return wsl.calls().size() == 2; }));
}

TEST(EngineControl, AfterStartTheGuardsStartingAnswerIsAskedAgainEverySecondUntilTheEngineAnswers) {
  test::ScriptedServer server({}, {test::ScriptedRoute{"GET /v1.40/_ping ",
                                                       test::reply(503, R"({"message":"the engine is starting"})")}});
  const test::DockerHost host(server.address());
  FakeWsl wsl;
  AppFixture f;
  f.app->follow_events = true;
  f.app->engine_run = app::EngineRun::Stopped;
  f.app->engine_line = app::engine_state_line(*f.app);
  test::JobThread jobs(f);
  f.painter.click("Start engine");
  f.frame();
  ASSERT_TRUE(frames_until(f, [&] { return !server.requests().empty(); }));
  // At once, then 0.5 s, 1 s, 1 s, 1 s later: five pings in 4.7 s, where the watch of an engine
  // that was away doubles its waits (four: the next only at 7.5 s).
  std::this_thread::sleep_for(4700ms);
  EXPECT_GE(server.requests().size(), 5U);
  EXPECT_EQ(f.app->engine_line, "Engine starting");
  f.app.reset();
  EXPECT_TRUE(jobs.finish(2s));
}

TEST(EngineControl, RestartStopsThenLaunchesAndAFailedStopSaysWhyAndWatchesAgain) {
  {
    FakeWsl wsl;
    AppFixture f;
    f.apply(app::EngineStatus{wire::SystemVersion{"20.10.24+dfsg1", "1.41", {}, {}, {}, {}}});
    f.apply(app::ContainerList{{container("a", "exited")}});
    f.painter.click("Engine 20.10.24+dfsg1, API 1.41, 0 running");
    f.frame();
    f.painter.click("Restart engine");
    f.frame();
    EXPECT_EQ(f.app->engine_line, "Engine restarting");
    ASSERT_TRUE(frames_until(f, [&] { return wsl.calls().size() == 4; })) << wsl.calls().size();
    EXPECT_EQ(wsl.calls(), (std::vector<std::vector<std::string>>{stop_call, terminate_call, list_call, launch_call}));
    ASSERT_TRUE(frames_until(f, [&] { return f.app->engine_run == app::EngineRun::Starting; }));
    EXPECT_EQ(f.app->engine_line, "Engine starting");
    EXPECT_FALSE(f.app->status.has_value());
  }
  {
    FakeWsl wsl(FakeWsl::Settings{{"FAKE_WSL_EXIT", "terminate=1"}});
    AppFixture f;
    f.apply(app::EngineStatus{wire::SystemVersion{"20.10.24+dfsg1", "1.41", {}, {}, {}, {}}});
    f.painter.click("Engine 20.10.24+dfsg1, API 1.41");
    f.frame();
    f.painter.click("Stop engine");
    f.frame();
    ASSERT_TRUE(frames_until(f, [&] { return f.app->status.has_value(); }));
    EXPECT_EQ(*f.app->status, "Stop engine failed: wsl --terminate zarured ended with status 1");
    EXPECT_EQ(f.app->engine_run, app::EngineRun::Running);
    // No list after a failed terminate, and no start.
    EXPECT_EQ(wsl.calls(), (std::vector<std::vector<std::string>>{stop_call, terminate_call}));
    EXPECT_TRUE(app::engine_watch_wanted(*f.app));
  }
}

TEST(EngineControl, OtherRunningDistributionsKeepWslsMemoryAndTheWindowSaysSo) {
  FakeWsl wsl(FakeWsl::Settings{{"FAKE_WSL_LISTED", "zarured,Ubuntu-22.04"}});
  AppFixture f;
  f.apply(app::EngineStatus{wire::SystemVersion{"20.10.24+dfsg1", "1.41", {}, {}, {}, {}}});
  f.painter.click("Engine 20.10.24+dfsg1, API 1.41");
  f.frame();
  // The popup shows the distribution's memory once the guard's figures come.
  f.apply(app::EngineMemoryFound{jobs::MemoryFigures{1'400'000'000, 230'000'000}});
  EXPECT_TRUE(has(f.frame().texts(Drawn::Kind::Label), "Distribution memory: 1.4 GB used, containers 230.0 MB"));
  f.painter.click("Stop engine");
  f.frame();
  ASSERT_TRUE(frames_until(f, [&] { return f.app->engine_run == app::EngineRun::Stopped; }));
  EXPECT_EQ(f.frame().texts(Drawn::Kind::Note),
            std::vector<std::string>{"Other WSL distributions still run: WSL keeps its memory until they stop too."});
  EXPECT_TRUE(f.app->engine_memory_line.empty());
}

// The pointer on the line: the distribution's memory is read, and shown as the line's tooltip.
TEST(EngineControl, TheLinesTooltipShowsTheDistributionsMemory) {
  FakeWsl wsl;
  AppFixture f;
  f.apply(app::EngineStatus{wire::SystemVersion{"20.10.24+dfsg1", "1.41", {}, {}, {}, {}}});
  EXPECT_TRUE(f.frame().tooltips.empty());
  f.painter.hover("Engine 20.10.24+dfsg1, API 1.41");
  EXPECT_EQ(f.frame().tooltips, std::vector<std::string>{"Distribution memory: reading..."});
  ASSERT_TRUE(frames_until(f, [&] { return wsl.memory_calls() == 1; }));
  f.apply(app::EngineMemoryFound{jobs::MemoryFigures{1'400'000'000, 230'000'000}});
  EXPECT_EQ(f.frame().tooltips, std::vector<std::string>{"Distribution memory: 1.4 GB used, containers 230.0 MB"});
  f.painter.hover("");
  EXPECT_TRUE(f.frame().tooltips.empty());
}

TEST(EngineControl, AnEngineThatWentOnItsOwnOffersTheStartAndStartsNothing) {
  AppFixture f;
  f.apply(app::EngineStatus{wire::SystemVersion{"20.10.24+dfsg1", "1.41", {}, {}, {}, {}}});
  f.apply(app::EngineStatus{jobs::EngineUnreachable{"connection refused"}});
  EXPECT_EQ(f.app->engine_line, "Engine stopped on its own");
  const auto& drawn = f.frame();
  EXPECT_TRUE(has(drawn.texts(Drawn::Kind::Button), "Start engine"));
  EXPECT_TRUE(has(drawn.texts(Drawn::Kind::Label), "The engine has stopped: its lists come back when it starts."));
  EXPECT_EQ(f.app->engine_run, app::EngineRun::Running);
  // Back on its own (started elsewhere): the line follows.
  f.apply(app::EngineStatus{wire::SystemVersion{"20.10.24+dfsg1", "1.41", {}, {}, {}, {}}});
  EXPECT_EQ(f.app->engine_line, "Engine 20.10.24+dfsg1, API 1.41");
}

TEST(EngineControl, WhatWslAndTheGuardPrintIsRead) {
  struct Listed {
    std::string printed;
    std::vector<std::string> others;
  };
  using namespace std::string_literals;
  const Listed lists[] = {
      {"", {}},
      {"zarured\n", {}},
      {"ZARURED\r\n", {}},
      {"zarured\nUbuntu\n", {"Ubuntu"}},
      // Windows' wsl: UTF-16LE with a byte order mark and CRLF.
      {"\xFF\xFEz\0a\0r\0u\0r\0e\0d\0\r\0\n\0D\0e\0b\0i\0a\0n\0\r\0\n\0"s, {"Debian"}},
  };
  for (const Listed& listed : lists) {
    EXPECT_EQ(jobs::other_distributions(listed.printed), listed.others) << listed.printed;
  }

  struct Figures {
    std::string printed;
    jobs::MemoryFigures figures;
    std::string line;
  };
  const Figures figures[] = {
      {"used 1400000000\ncontainers 230000000\n", {1'400'000'000, 230'000'000},
       "Distribution memory: 1.4 GB used, containers 230.0 MB"},
      {"used 2000000\n", {2'000'000, std::nullopt}, "Distribution memory: 2.0 MB used"},
      {"containers 5000\n", {std::nullopt, 5000}, "Distribution memory: containers 5.0 kB"},
      {"used -1\ncontainers 12x\nswap 4\nused\n", {}, ""},
      {"[fake wsl] zarured-guard\n", {}, ""},
  };
  for (const Figures& row : figures) {
    EXPECT_EQ(jobs::read_memory_figures(row.printed), row.figures) << row.printed;
    EXPECT_EQ(app::memory_line(row.figures), row.line) << row.printed;
  }
}

}  // namespace
}  // namespace zarured::pages
