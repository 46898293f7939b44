#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>

namespace zarured::jobs {

using Executor = boost::asio::any_io_executor;
using Job = boost::asio::awaitable<void>;

// What a job hands its plain result to. It may throw JobFailure (the result
// could not be delivered), which ends the job like any other failure.
template <class Payload>
using ResultCallback = std::function<void(Payload)>;

// What a job that reports no result holds instead of a result callback: what it is made
// from (what such a callback would own) stays alive until the job ends, and there is
// nothing to call, so the job cannot hand over a result by accident.
class Keepalive {
 public:
  Keepalive() = default;
  explicit Keepalive(std::shared_ptr<const void> held) : held_(std::move(held)) {}

 private:
  std::shared_ptr<const void> held_;
};

// A failure that ends a job; what() is the job's one diagnostic line.
class JobFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Tells a job that runs until told (the event stream) to end. Copies share one stop; a
// moved-from one is none (stopped, and stop() does nothing). Every member is safe to call from
// any thread.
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

// Until it goes, a stop() (from any thread, usually the window's) runs `act` on `target`, on the
// job's strand `executor`, while `target` is still alive: the one way a stop reaches what a job
// holds, since that is touched on the job's strand only.
class StopOnStrand {
 public:
  template <class Target, class Act>
  StopOnStrand(StopSource stop, const Executor& executor, const std::shared_ptr<Target>& target, Act act)
      : stop_(std::move(stop)) {
    stop_.on_stop([executor, weak = std::weak_ptr<Target>(target), act = std::move(act)] {
      boost::asio::post(executor, [weak, act] {
        if (const auto alive = weak.lock()) {
          act(*alive);
        }
      });
    });
  }
  StopOnStrand(const StopOnStrand&) = delete;
  StopOnStrand& operator=(const StopOnStrand&) = delete;
  ~StopOnStrand() { stop_.on_stop({}); }

 private:
  StopSource stop_;
};

// What a job's failure is handed to besides standard error: its one diagnostic line. Called
// on the job's strand once the job has ended; it must not throw.
using FailureCallback = std::function<void(const std::string& line)>;

// Queues `job` on `executor` and lets it run on its own: nothing waits for it.
// Whatever it throws ends it alone, with one line on standard error, which then goes to
// `on_failure` too (when given).
void start(const Executor& executor, Job job, FailureCallback on_failure = {});

// Writes one diagnostic line to standard error as a single write.
void write_diagnostic(std::string_view line) noexcept;

// A failure's one diagnostic line: what() of a std::exception, else "job failed".
[[nodiscard]] std::string diagnostic_line(const std::exception_ptr& failure);

// Where a job's failure goes: the completion of a job or of a task a job spawns. Writes its
// one diagnostic line; nothing for a job that ended normally (a null `failure`).
void report_failure(const std::exception_ptr& failure) noexcept;

}  // namespace zarured::jobs
