#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace zarured::jobs {

// The WSL tool, the distribution the engine runs in, and the guard in it that starts dockerd.
inline constexpr std::string_view wsl_program = "wsl";
inline constexpr std::string_view engine_distribution = "zarured";
inline constexpr std::string_view guard_program = "/usr/local/sbin/zarured-guard";

// `wsl -d zarured -e zarured-guard --stop` waits this long: the guard gives dockerd 60 s
// (containers get dockerd's own grace inside it), its --stop 75 s in all; room for WSL.
inline constexpr std::chrono::seconds stop_command_limit{90};
// `wsl --terminate` and `wsl --list`: WSL answers within seconds; room for a busy machine.
inline constexpr std::chrono::seconds wsl_command_limit{60};
// `wsl -d zarured -e zarured-guard --memory`: two lines from a process in a running instance.
inline constexpr std::chrono::seconds memory_command_limit{20};
// What a wsl command prints is read this far at most: a list of distributions or the
// memory figures take a few hundred bytes.
inline constexpr std::size_t max_command_output = 64 * 1024;

// The arguments of the engine's launch: `wsl -d zarured GUARD`.
[[nodiscard]] std::vector<std::string> engine_launch_arguments();

// Starts the engine without waiting for it (the guard, which starts dockerd). Throws
// std::system_error when wsl cannot be started.
[[nodiscard]] platform::Child launch_engine();

// How a stop went: `failure` empty when the distribution's instance has ended;
// `others_run` when WSL still runs other distributions, and so keeps its memory.
struct StopOutcome {
  std::string failure;
  bool others_run = false;

  friend bool operator==(const StopOutcome&, const StopOutcome&) = default;
};

// The engine's commands run one at a time: a `wsl -d zarured ...` that ran after a stop
// would start the distribution again. A caller takes a ticket when it asks (on its own
// caller's thread, in the order the user acted); engine_memory() then runs only when no stop was
// asked for after its ticket.
[[nodiscard]] std::uint64_t engine_command_ticket();
// A stop is asked for: memory readings asked for before it are dropped.
void engine_stop_asked();

// Stops the engine and ends the distribution's instance, waiting for each step: asks the
// guard to stop dockerd (`wsl -d zarured -e GUARD --stop`), then `wsl --terminate zarured`,
// then asks which distributions still run (`wsl --list --running --quiet`). Blocks for as
// long as the engine takes to stop.
[[nodiscard]] StopOutcome stop_engine();

// The names `wsl --list --running --quiet` printed (UTF-16LE as Windows' wsl writes it, or
// UTF-8) other than the engine's own.
[[nodiscard]] std::vector<std::string> other_distributions(std::string_view listed);

// The distribution's memory as the guard reads it there, in bytes.
struct MemoryFigures {
  std::optional<std::uint64_t> used;
  std::optional<std::uint64_t> containers;

  friend bool operator==(const MemoryFigures&, const MemoryFigures&) = default;
};

// The figures of `zarured-guard --memory`'s lines ("used N", "containers N"); unknown lines
// and bad numbers are left out.
[[nodiscard]] MemoryFigures read_memory_figures(std::string_view printed);

// Runs `zarured-guard --memory` in the distribution: nothing when it fails, or when a stop was
// asked for after `ticket` (engine_command_ticket()).
[[nodiscard]] std::optional<MemoryFigures> engine_memory(std::uint64_t ticket);

// Runs `work` on a thread of its own, so that a wait on a process does not hold a worker
// of the runtime. A `work` that throws ends the thread silently: it must catch what it
// reports.
void run_on_own_thread(std::function<void()> work);

}  // namespace zarured::jobs
