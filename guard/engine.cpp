/*
 * Polls dockerd's unix socket with a small HTTP request until it answers 200, and holds callers
 * back until then. watch_start() makes one try after another through answers_ping() and moves the
 * state from starting to ready, while ended() moves it to ended. Both set the state first and then
 * cancel a shared timer, which wakes the callers suspended in wait_ready() to read the new state.
 */
#include "guard/engine.hpp"

#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "guard/limits.hpp"
#include "guard/message_reader.hpp"
#include "guard/say.hpp"
#include "guard/use_tuple.hpp"

namespace zarured::guard {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {


// dockerd answers this with 200 "OK" once its API serves.
constexpr std::string_view ping_request = "GET /_ping HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";

}  // namespace

Engine::Engine(asio::any_io_executor executor, std::string socket)
    : socket_(std::move(socket)), state_changed_(executor, asio::steady_timer::time_point::max()) {}

asio::awaitable<bool> Engine::wait_ready(std::chrono::steady_clock::duration limit) {
  if (state_ == State::starting) {
    asio::steady_timer timer(state_changed_.get_executor(), limit);
    // Whichever wait finishes first cancels the other. A timeout here ends only this caller's wait
    // on the shared timer, and other callers stay suspended.
    co_await (state_changed_.async_wait(use_tuple) || timer.async_wait(use_tuple));
  }
  // The state decides, not which wait finished: a timeout and an ended dockerd both give false.
  co_return state_ == State::ready;
}

// Each try opens its own connection, and the one limit covers connecting, writing and reading
// together. Any error counts as no answer.
asio::awaitable<bool> Engine::answers_ping(std::chrono::steady_clock::duration limit) {
  asio::local::stream_protocol::socket socket(state_changed_.get_executor());
  asio::steady_timer timer(state_changed_.get_executor(), limit);
  const auto exchange = [&]() -> asio::awaitable<bool> {
    auto [connect_error] = co_await socket.async_connect({socket_}, use_tuple);
    if (connect_error) {
      co_return false;
    }
    auto [write_error, written] = co_await asio::async_write(socket, asio::buffer(ping_request), use_tuple);
    if (write_error) {
      co_return false;
    }
    ResponseReader answer(false);
    boost::beast::flat_buffer buffer(max_head_bytes);
    while (!answer.head_done()) {
      auto [read_error, got] = co_await socket.async_read_some(buffer.prepare(max_head_bytes - buffer.size()),
                                                               use_tuple);
      if (read_error) {
        co_return false;
      }
      buffer.commit(got);
      const auto step = answer.read({static_cast<const char*>(buffer.data().data()), buffer.size()});
      if (step.bad) {
        co_return false;
      }
      // Drops only the bytes the reader used; the rest stays in front of what the next read
      // appends.
      buffer.consume(step.used);
    }
    co_return answer.status() == 200;
  };
  // Index 0 means the exchange finished before the timer, and its own result must still be true.
  const auto outcome = co_await (exchange() || timer.async_wait(use_tuple));
  co_return outcome.index() == 0 && std::get<0>(outcome);
}

asio::awaitable<void> Engine::watch_start(std::chrono::steady_clock::duration try_limit) {
  asio::steady_timer pause(state_changed_.get_executor());
  while (state_ == State::starting) {
    if (co_await answers_ping(try_limit)) {
      // ended() may have run while the ping was suspended; without this second check, ready would
      // overwrite ended.
      if (state_ == State::starting) {
        state_ = State::ready;
        state_changed_.cancel();
        say("dockerd answers on unix://" + socket_);
      }
      co_return;
    }
    // The pause starts after a failed try is over, so tries never overlap.
    pause.expires_after(engine_poll_interval);
    co_await pause.async_wait(use_tuple);
  }
}

void Engine::ended() {
  state_ = State::ended;
  state_changed_.cancel();
}

}  // namespace zarured::guard
