#pragma once

#include <optional>

#include "jobs/job.hpp"
#include "platform/process.hpp"

namespace zarured::startup {

struct Started {
  // Where background jobs run.
  jobs::Executor executor;
  // The daemon's process; releasing it leaves the daemon running.
  platform::Child daemon;
  // The format of the distribution found at start (bootstrap_wsl), when it was read.
  std::optional<int> distribution_format;
};

// Everything before the window, in order: creates the task runtime, moves it
// into the thread that waits for Ctrl-C, runs the WSL bootstrap and launches
// the daemon. A step that fails ends the program with status 101.
[[nodiscard]] Started start_up();

}  // namespace zarured::startup
