// The real program's start-up against the fake "wsl". Without a display the
// program gets through the WSL bootstrap and the daemon launch, then fails to
// open its window and exits with status 1 after "Error: ".

#include <signal.h>
#include <sys/wait.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/posix_processes.hpp"
#include "support/startup_cases.hpp"

namespace zarured {
namespace {

using namespace test;
using Settings = std::map<std::string, std::string>;

// One start of the program in a fresh working directory, with the fake first on PATH.
struct Startup {
  TempDir dir;
  fs::path log = dir.path() / "calls";
  Launch launch;

  // `path`: the whole search path, in place of the fake's folder followed by this process's PATH.
  explicit Startup(const Settings& fake_settings = {}, const std::string& path = "") {
    std::map<std::string, std::string> changes = fake_settings;
    changes["PATH"] = path.empty() ? fake_wsl_dir().string() + ":" + std::getenv("PATH") : path;
    changes["FAKE_WSL_LOG"] = log.string();
    // No display: the window step fails at once, after the start-up under test.
    changes["DISPLAY"] = "";
    changes["WAYLAND_DISPLAY"] = "";
    launch.program = ZARURED_PROGRAM;
    launch.cwd = dir.path() / "work";
    fs::create_directory(launch.cwd);
    launch.env = environment_with(changes);
    launch.out_file = dir.path() / "stdout";
    launch.err_file = dir.path() / "stderr";
  }

  Startup(const Startup&) = delete;
  Startup& operator=(const Startup&) = delete;
  // Stops any fake command still running, such as a sleeping daemon, also when a check failed.
  ~Startup() {
    for (const auto& call : calls()) {
      if (running(call.pid) && read_text("/proc/" + std::to_string(call.pid) + "/cmdline").starts_with("wsl")) {
        kill(static_cast<pid_t>(call.pid), SIGKILL);
      }
    }
  }

  [[nodiscard]] std::vector<Call> calls() const { return read_calls(log); }
  // The daemon's command runs on its own and may record its call after the program has ended.
  [[nodiscard]] std::vector<Call> calls_with_daemon() const {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    auto found = calls();
    while ((found.empty() || found.back().args != daemon_call) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(10ms);
      found = calls();
    }
    return found;
  }
  [[nodiscard]] std::string out() const { return read_text(launch.out_file); }
  [[nodiscard]] std::string err() const { return read_text(launch.err_file); }
};

bool exited_with(const std::optional<int>& status, int code) {
  return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

TEST(StartupSequence, BootstrapCommandsFollowTheExitStatuses) {
  for (const auto& c : bootstrap_cases) {
    SCOPED_TRACE(c.name);
    Startup startup(Settings{{"FAKE_WSL_EXIT", c.exits}});
    const auto status = wait_status(start(startup.launch).pid);

    EXPECT_TRUE(exited_with(status, 1)) << startup.err();
    EXPECT_TRUE(startup.err().starts_with("Error: ")) << startup.err();
    const auto calls = startup.calls_with_daemon();
    EXPECT_EQ(args_of(calls), c.calls);
    // Relative paths of the import resolve against the directory the program was started in.
    for (const auto& call : calls) {
      EXPECT_EQ(call.cwd, startup.launch.cwd.string());
    }
    EXPECT_EQ(without_daemon_output(lines_of(startup.out())), c.out);
  }
}

TEST(StartupSequence, ACommandThatCannotBeStartedEndsTheProgramWith101) {
  struct Case {
    const char* exits;
    const char* remove_after;  // the fake deletes itself after this call; "" = no wsl at all
    const char* message;
    std::vector<std::string> progress;
  };
  const Case cases[] = {
      {"", "", "failed to run wsl --status: ", {"Check wsl"}},
      {"status=1", "status", "failed to run wsl --install: ", {"Check wsl", "Installing wsl"}},
      {"", "status", "failed to run wsl -d zarured: ", {"Check wsl", "Check wsl zarured"}},
      {"cat=1", "cat", "failed to wsl import zarured: ",
       {"Check wsl", "Check wsl zarured", "Importing zarured wsl image"}},
      {"", "cat", "failed to run wsl -d zarured: ", {"Check wsl", "Check wsl zarured", "Check zarured release"}},
      {"", "zarured-release", "failed to start dockerd: ",
       {"Check wsl", "Check wsl zarured", "Check zarured release", "Run docker"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TempDir bin;
    const auto wsl_copy = bin.path() / "wsl";
    if (*c.remove_after != '\0') {
      fs::copy_file(fake_wsl_dir() / "wsl", wsl_copy);
    }
    // Only the copy, or nothing at all, on PATH.
    Startup startup(Settings{{"FAKE_WSL_EXIT", c.exits},
                     {"FAKE_WSL_REMOVE_AFTER", c.remove_after},
                     {"FAKE_WSL_REMOVE_PATH", wsl_copy.string()}},
                    bin.path().string());
    const auto status = wait_status(start(startup.launch).pid);

    EXPECT_TRUE(exited_with(status, 101));
    const auto err = lines_of(startup.err());
    ASSERT_EQ(err.size(), 1U) << startup.err();
    EXPECT_TRUE(err[0].starts_with(c.message)) << err[0];
    EXPECT_GT(err[0].size(), std::string(c.message).size()) << "no cause given";
    std::vector<std::string> progress;
    for (const auto& line : lines_of(startup.out())) {
      if (!line.starts_with("[fake wsl]")) {
        progress.push_back(line);
      }
    }
    EXPECT_EQ(progress, c.progress);
  }
}

TEST(StartupSequence, DaemonIsStartedNotWaitedForAndOutlivesTheProgram) {
  // The program must end long before the daemon's fake would.
  Startup startup(Settings{{"FAKE_WSL_SLEEP", "zarured-guard=120"}});
  const auto status = wait_status(start(startup.launch).pid, 30s);
  ASSERT_TRUE(exited_with(status, 1)) << startup.err();
  EXPECT_TRUE(startup.err().starts_with("Error: ")) << startup.err();

  const auto calls = startup.calls_with_daemon();
  ASSERT_EQ(calls.size(), 4U);
  EXPECT_EQ(calls.back().args, daemon_call);
  EXPECT_TRUE(running(calls.back().pid));
}

TEST(StartupSequence, InterruptDuringAWslCommandEndsTheProgramWithStatus0) {
  Startup startup(Settings{{"FAKE_WSL_SLEEP", "status=120"}});
  const auto launched = start(startup.launch);
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (startup.calls().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  const auto calls = startup.calls();
  ASSERT_EQ(calls.size(), 1U);

  kill(launched.pid, SIGINT);
  const auto status = wait_status(launched.pid, 10s);

  EXPECT_TRUE(exited_with(status, 0));
  EXPECT_EQ(startup.calls().size(), 1U);
  EXPECT_EQ(lines_of(startup.out()), (std::vector<std::string>{"Check wsl", "[fake wsl] status"}));
  EXPECT_EQ(startup.err(), "");
}

TEST(StartupSequence, ProgressLinesReachAPipeInOrder) {
  Startup startup(Settings{{"FAKE_WSL_EXIT", "cat=1"}});
  startup.launch.out = Stream::Pipe;
  const auto launched = start(startup.launch);
  // Ends when the program and every command it started have closed the pipe.
  const std::string out = read_all(launched.out_pipe);
  EXPECT_TRUE(exited_with(wait_status(launched.pid), 1));
  EXPECT_EQ(lines_of(out), (std::vector<std::string>{"Check wsl", "[fake wsl] status", "Check wsl zarured",
                                                     "[fake wsl] cat", "Importing zarured wsl image",
                                                     "[fake wsl] import", "Run docker", "[fake wsl] zarured-guard"}));
}

TEST(StartupSequence, UnconnectedOutputDoesNotStopStartUp) {
  struct Case {
    const char* name;
    Stream out;
    Stream err;
  };
  const Case cases[] = {
      {"stdout closed", Stream::Closed, Stream::File},
      {"stdout and stderr closed", Stream::Closed, Stream::Closed},
      {"stdout a pipe nobody reads", Stream::BrokenPipe, Stream::File},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Startup startup;
    startup.launch.out = c.out;
    startup.launch.err = c.err;
    const auto status = wait_status(start(startup.launch).pid);

    // Start-up went on to the window step.
    EXPECT_TRUE(exited_with(status, 1));
    if (c.err == Stream::File) {
      EXPECT_TRUE(startup.err().starts_with("Error: ")) << startup.err();
    }
    const auto calls = startup.calls_with_daemon();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().args, status_call);
    EXPECT_EQ(calls.back().args, daemon_call);
  }
}

// Worker threads may still run jobs when the program ends: it ends at once, without exit
// handlers or static destructors that would tear down what the jobs use.
TEST(StartupSequence, TheProgramEndsWithoutRunningExitHandlers) {
  TempDir marks;
  Startup startup(Settings{{"LD_PRELOAD", EXIT_MARKER}, {"ZARURED_EXIT_MARK", marks.path().string()}});
  const auto launched = start(startup.launch);
  const auto status = wait_status(launched.pid);
  // The window step fails without a display: status 1 after "Error: ", and no exit handler.
  EXPECT_TRUE(exited_with(status, 1)) << startup.err();
  EXPECT_TRUE(startup.err().starts_with("Error: ")) << startup.err();
  EXPECT_FALSE(fs::exists(marks.path() / std::to_string(launched.pid)));

  // The mark itself works: a program that returns from main leaves it.
  Launch control = startup.launch;
  control.program = "/bin/true";
  control.env = environment_with({{"LD_PRELOAD", EXIT_MARKER}, {"ZARURED_EXIT_MARK", marks.path().string()}});
  const auto control_launched = start(control);
  EXPECT_TRUE(exited_with(wait_status(control_launched.pid), 0));
  EXPECT_TRUE(fs::exists(marks.path() / std::to_string(control_launched.pid)));
}

}  // namespace
}  // namespace zarured
