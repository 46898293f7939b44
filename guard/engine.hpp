#pragma once

// Whether dockerd answers yet: requests wait for it while it starts.

#include <chrono>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

namespace zarured::guard {

class Engine {
 public:
  // dockerd serving on the unix socket `socket`, not answering yet.
  Engine(boost::asio::any_io_executor executor, std::string socket);

  [[nodiscard]] const std::string& socket() const noexcept { return socket_; }
  [[nodiscard]] bool ready() const noexcept { return state_ == State::ready; }

  // Waits until dockerd answers, `limit` at most: false when it does not by then.
  [[nodiscard]] boost::asio::awaitable<bool> wait_ready(std::chrono::steady_clock::duration limit);

  // Asks dockerd's socket for /_ping every engine_poll_interval (each try waiting
  // `try_limit` at most) until it answers 200, then lets the waiting requests through.
  // Ends there, or once ended() is called.
  [[nodiscard]] boost::asio::awaitable<void> watch_start(std::chrono::steady_clock::duration try_limit);

  // dockerd has ended: requests waiting for it fail.
  void ended();

 private:
  [[nodiscard]] boost::asio::awaitable<bool> answers_ping(std::chrono::steady_clock::duration limit);

  enum class State { starting, ready, ended };
  State state_ = State::starting;
  std::string socket_;
  // Never expires: cancelled when the state leaves `starting`, which wakes every waiter.
  boost::asio::steady_timer state_changed_;
};

}  // namespace zarured::guard
