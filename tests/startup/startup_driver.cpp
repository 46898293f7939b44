// The program's start-up up to the window: the runtime and its interrupt
// thread, the WSL bootstrap and the daemon launch, in the order of main().
// Ends with status 0 after releasing the daemon's handle. With
// ZARURED_DRIVER_WAIT set it then waits for Ctrl-C instead.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/output.hpp"
#include "startup/sequence.hpp"
#include "platform/standard_streams.hpp"

int main() {
  using namespace zarured;

  platform::guard_standard_streams();
  startup::Started started = startup::start_up();
  started.daemon.release();

  if (std::getenv("ZARURED_DRIVER_WAIT") != nullptr) {
    platform::progress_line("Waiting");
    for (;;) {
      std::this_thread::sleep_for(std::chrono::hours(1));
    }
  }
  return 0;
}
