#include "jobs/runtime.hpp"

#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "jobs/job.hpp"
#include "platform/process_exit.hpp"

namespace zarured::jobs {

Runtime::Runtime(std::unique_ptr<boost::asio::thread_pool> pool) : pool_(std::move(pool)) {}

Runtime Runtime::create() {
  const unsigned cores = std::thread::hardware_concurrency();
  return Runtime(std::make_unique<boost::asio::thread_pool>(cores == 0 ? 1 : cores));
}

Executor Runtime::executor() const { return pool_->get_executor(); }

void Runtime::start_interrupt_thread(Runtime runtime) {
  std::optional<platform::InterruptListener> listener;
  try {
    listener.emplace();
  } catch (const std::system_error& e) {
    write_diagnostic("Failed to listen for CTRL-C: " + e.code().message());
    // Jobs handed over from now on are dropped before they run; the executor stays
    // valid because the pool is kept until the process ends.
    runtime.pool_->stop();
    static_cast<void>(runtime.pool_.release());
    return;
  }
  // From here on a Ctrl-C ends the process with status 0, also while the next step runs.
  // The thread keeps the runtime until then.
  std::thread([pool = std::move(runtime.pool_), listening = std::move(*listener)]() mutable {
    listening.wait();
  }).detach();
}

}  // namespace zarured::jobs
