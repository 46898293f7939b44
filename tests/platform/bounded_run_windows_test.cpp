// A command run within a time limit on Windows, against the fake "wsl": its output kept up to a
// limit through a pipe, its exit status, and a command past its limit killed.
#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/bounded_run.hpp"
#include "support/windows_processes.hpp"

namespace zarured::platform {
namespace {

using namespace wintest;
using namespace std::chrono_literals;

TEST(WindowsBoundedRun, OutputStatusAndTimeFollowTheLimits) {
  TempDir dir;
  const ScopedEnv log("FAKE_WSL_LOG", (dir.path() / "calls").string());
  const ScopedEnv path("PATH", fake_wsl_dir().string() + ";" + environment_value("PATH"));
  // Written in text mode: its line ends in CR LF, as a Windows program's would.
  const ScopedEnv release("FAKE_WSL_RELEASE", "2\n");
  struct Case {
    const char* name;
    const char* exits;
    const char* sleeps;
    std::size_t output_limit;
    std::chrono::milliseconds time_limit;
    std::optional<int> status;
    std::string output;
  };
  const Case cases[] = {
      {"its output", "", "", 64, 30s, 0, "2\r\n"},
      {"cut at the limit", "", "", 1, 30s, 0, "2"},
      {"its exit status", "zarured-release=1", "", 64, 30s, 1, "2\r\n"},
      {"too slow: killed", "", "zarured-release=60", 64, 1s, std::nullopt, "2\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ScopedEnv exits("FAKE_WSL_EXIT", c.exits);
    const ScopedEnv sleeps("FAKE_WSL_SLEEP", c.sleeps);
    const auto started = std::chrono::steady_clock::now();
    const BoundedOutcome outcome =
        run_bounded("wsl", {"-d", "zarured", "cat", "/etc/zarured-release"},
                    BoundedCommand{.input_file = "", .output_limit = c.output_limit, .time_limit = c.time_limit});
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.output, c.output);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  }
}

}  // namespace
}  // namespace zarured::platform
