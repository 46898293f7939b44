/*
 * Brings the program up step by step and hands the caller the executor, the daemon's process and
 * the format that was found.
 */
#include "startup/sequence.hpp"

#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "startup/bootstrap.hpp"
#include "platform/fatal.hpp"
#include "jobs/runtime.hpp"

namespace zarured::startup {

Started start_up() {
  std::optional<jobs::Runtime> runtime;
  try {
    runtime.emplace(jobs::Runtime::create());
  } catch (const std::exception& e) {
    platform::fatal("Unable to create Runtime", e.what());
  }
  // Taken before the next step moves the runtime away. That thread starts before the bootstrap, so
  // Ctrl-C is already being handled while the WSL commands are waited for.
  jobs::Executor executor = runtime->executor();
  try {
    jobs::Runtime::start_interrupt_thread(std::move(*runtime));
  } catch (const std::system_error& e) {
    platform::fatal("failed to spawn thread", e.what());
  }

  const std::optional<int> format = bootstrap_wsl();
  platform::Child daemon = launch_daemon();
  return Started{std::move(executor), std::move(daemon), format};
}

}  // namespace zarured::startup
