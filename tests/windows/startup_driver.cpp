// The program's start-up up to the window: the runtime and its interrupt
// thread, the WSL bootstrap and the daemon launch, in the order of main().
// Ends with status 0 after releasing the daemon's handle. With
// ZARURED_DRIVER_WAIT set it then waits for Ctrl-C instead.
#include <chrono>
#include <cstdlib>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>

#include "startup/bootstrap.hpp"
#include "startup/fatal.hpp"
#include "startup/output.hpp"
#include "startup/runtime.hpp"
#include "startup/standard_streams.hpp"

int main() {
  using namespace zarured;

  startup::guard_standard_streams();

  std::optional<startup::Runtime> runtime;
  try {
    runtime.emplace(startup::Runtime::create());
  } catch (const std::exception& e) {
    startup::fatal("Unable to create Runtime", e.what());
  }
  try {
    startup::Runtime::start_interrupt_thread(std::move(*runtime));
  } catch (const std::system_error& e) {
    startup::fatal("failed to spawn thread", e.what());
  }

  startup::bootstrap_wsl();
  startup::Child daemon = startup::launch_daemon();
  daemon.release();

  if (std::getenv("ZARURED_DRIVER_WAIT") != nullptr) {
    startup::progress_line("Waiting");
    for (;;) {
      std::this_thread::sleep_for(std::chrono::hours(1));
    }
  }
  return 0;
}
