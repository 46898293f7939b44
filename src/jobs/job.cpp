/*
 * Launches coroutines as detached jobs and carries a stop request to them. Copies of a StopSource
 * share one State, whose mutex makes the flag and the pending action change together, so an action
 * registered around the moment of a stop is neither lost nor run twice. An exception that ends a
 * job becomes one line of text, written out before the job's own callback sees it.
 */
#include "jobs/job.hpp"

#include <exception>
#include <mutex>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>

#include "platform/output.hpp"

namespace zarured::jobs {

struct StopSource::State {
  std::mutex mutex;
  bool stopped = false;           // guarded by mutex
  std::function<void()> action;   // guarded by mutex
};

StopSource::StopSource() : state_(std::make_shared<State>()) {}

void StopSource::stop() {
  if (!state_) {
    return;
  }
  std::function<void()> action;
  {
    const std::lock_guard lock(state_->mutex);
    if (state_->stopped) {
      return;
    }
    state_->stopped = true;
    // Taken in the same locked step that sets the flag. An on_stop({}) arriving after this finds
    // nothing to clear, so the action can still run after that call has returned.
    action.swap(state_->action);
  }
  // Outside the lock: the action may take locks of its own.
  if (action) {
    action();
  }
}

bool StopSource::stopped() const {
  if (!state_) {
    return true;
  }
  const std::lock_guard lock(state_->mutex);
  return state_->stopped;
}

void StopSource::on_stop(std::function<void()> action) {
  if (!state_) {
    if (action) {
      action();
    }
    return;
  }
  // Outlives the lock below, so the replaced action's captures are destroyed with the mutex
  // already released.
  std::function<void()> old;
  {
    const std::lock_guard lock(state_->mutex);
    if (!state_->stopped) {
      old.swap(state_->action);
      state_->action = std::move(action);
      return;
    }
  }
  // Reached only when the stop came first: the action runs on the caller's thread and is never
  // stored.
  if (action) {
    action();
  }
}

void write_diagnostic(std::string_view line) noexcept { platform::error_line(line); }

std::string diagnostic_line(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "job failed";
  }
}

void report_failure(const std::exception_ptr& failure) noexcept {
  if (!failure) {
    return;
  }
  try {
    write_diagnostic(diagnostic_line(failure));
  } catch (...) {
    // Building the string above can itself throw, when memory runs out for example; a literal
    // needs no allocation.
    write_diagnostic("job failed");
  }
}

void start(const Executor& executor, Job job, FailureCallback on_failure) {
  // Each job on a strand of its own: its I/O and timers never run at the same time on two workers.
  boost::asio::co_spawn(boost::asio::make_strand(executor), std::move(job),
                        [on_failure = std::move(on_failure)](const std::exception_ptr& failure) {
                          if (!failure) {
                            return;
                          }
                          const std::string line = diagnostic_line(failure);
                          write_diagnostic(line);
                          if (on_failure) {
                            on_failure(line);
                          }
                        });
}

}  // namespace zarured::jobs
