#pragma once

// The guard's event loop. Waking a thread that sleeps in epoll costs tens of
// microseconds, as much as dockerd takes to answer a short request; so for a short
// while after a request has gone to dockerd, or an answer has ended on a kept-alive
// connection, the loop looks for the next event without sleeping. Outside such a
// window it sleeps until an event comes: idle, it uses no processor time.

#include <chrono>

#include <boost/asio/io_context.hpp>

namespace zarured::guard {

// Until when the loop looks without sleeping; extended by the relay.
class SpinWindow {
 public:
  using Clock = std::chrono::steady_clock;

  // The loop does not sleep for `span` from now (nor before the window's current end).
  void extend(Clock::duration span) {
    const auto until = Clock::now() + span;
    if (until > until_) {
      until_ = until;
    }
  }
  [[nodiscard]] bool open(Clock::time_point now) const { return now < until_; }

 private:
  Clock::time_point until_{};
};

// Runs `io` until it is stopped or out of work: while `window` is open it polls for
// events, otherwise it sleeps until the next one.
void run_event_loop(boost::asio::io_context& io, const SpinWindow& window);

}  // namespace zarured::guard
