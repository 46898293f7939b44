#pragma once

#include <memory>

#include <boost/asio/thread_pool.hpp>

#include "jobs/job.hpp"

namespace zarured::jobs {

// The task runtime: a pool of worker threads, one per processor core, on which background jobs run.
class Runtime {
 public:
  // Throws when the pool cannot be created.
  [[nodiscard]] static Runtime create();

  // Where jobs are started. Stays valid until the process ends.
  [[nodiscard]] Executor executor() const;

  // Moves the runtime into a thread of its own that waits for Ctrl-C and
  // then ends the process at once with status 0 (platform::end_process). Nobody joins
  // that thread. Returns once the listener is in place; when it cannot be, writes
  // "Failed to listen for CTRL-C: CAUSE" and stops the runtime, so that jobs handed to
  // it later are dropped before they run.
  // Throws std::system_error when the thread cannot be started.
  static void start_interrupt_thread(Runtime runtime);

 private:
  explicit Runtime(std::unique_ptr<boost::asio::thread_pool> pool);
  std::unique_ptr<boost::asio::thread_pool> pool_;
};

}  // namespace zarured::jobs
