#pragma once

#include <chrono>
#include <thread>

namespace zarured::platform {

// Blocks the calling thread for the rest of the run.
[[noreturn]] inline void sleep_forever() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::hours(24));
  }
}

}  // namespace zarured::platform
