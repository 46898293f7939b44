#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace zarured::jobs {

using Executor = boost::asio::any_io_executor;
using Job = boost::asio::awaitable<void>;

// What a job hands its plain result to. It may throw JobFailure (the result
// could not be delivered), which ends the job like any other failure.
template <class Payload>
using ResultCallback = std::function<void(Payload)>;

// The payload of a job that reports nothing.
struct NoResult {};

// A failure that ends a job; what() is the job's one diagnostic line.
class JobFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Tells a job that runs until told (the event stream) to end. Copies share one stop;
// every member is safe to call from any thread.
class StopSource {
 public:
  StopSource();

  // From now on stopped() is true, and what on_stop() set runs, once, on this thread.
  void stop();
  [[nodiscard]] bool stopped() const;
  // What stop() runs: at once when stop() has already been called. Replaces what was set
  // before; an empty function clears it. It must not call back into this StopSource.
  void on_stop(std::function<void()> action);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Queues `job` on `executor` and lets it run on its own: nothing waits for it.
// Whatever it throws ends it alone, with one line on standard error.
void start(const Executor& executor, Job job);

// Writes one diagnostic line to standard error as a single write.
void write_diagnostic(std::string_view line) noexcept;

}  // namespace zarured::jobs
