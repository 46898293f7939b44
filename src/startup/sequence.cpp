#include "startup/sequence.hpp"

#include <exception>
#include <optional>
#include <system_error>
#include <utility>

#include "startup/bootstrap.hpp"
#include "startup/fatal.hpp"
#include "startup/runtime.hpp"

namespace zarured::startup {

Started start_up() {
  std::optional<Runtime> runtime;
  try {
    runtime.emplace(Runtime::create());
  } catch (const std::exception& e) {
    fatal("Unable to create Runtime", e.what());
  }
  jobs::Executor executor = runtime->executor();
  try {
    Runtime::start_interrupt_thread(std::move(*runtime));
  } catch (const std::system_error& e) {
    fatal("failed to spawn thread", e.what());
  }

  bootstrap_wsl();
  Child daemon = launch_daemon();
  return Started{std::move(executor), std::move(daemon)};
}

}  // namespace zarured::startup
