/*
 * Bounds name resolution and connecting by a deadline given as a point in time, so the same value
 * can limit both steps in turn. Resolution races a callback against a timer; connecting tries the
 * endpoints in order on one stream and returns at the first success.
 */
#include "wire/net_steps.hpp"

#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>

namespace zarured::wire::net {

namespace asio = boost::asio;
using boost::system::error_code;

asio::awaitable<std::tuple<error_code, tcp::resolver::results_type>> resolve_by(std::string host, std::string port,
                                                                               Deadline deadline) {
  struct State {
    explicit State(const asio::any_io_executor& executor) : resolver(executor), wake(executor) {}
    tcp::resolver resolver;
    asio::steady_timer wake;
    std::optional<std::tuple<error_code, tcp::resolver::results_type>> result;
  };
  const auto executor = co_await asio::this_coro::executor;
  // Shared with the callback, which may run after this coroutine has returned and then still
  // writes to result and wake.
  auto state = std::make_shared<State>(executor);
  state->wake.expires_at(deadline);
  // The answer and the deadline meet on the awaiting job's executor (one strand), so whichever
  // comes first decides.
  state->resolver.async_resolve(host, port, [state](const error_code& ec, tcp::resolver::results_type r) {
    state->result.emplace(ec, std::move(r));
    state->wake.cancel();
  });
  co_await state->wake.async_wait(asio::as_tuple(asio::use_awaitable));
  // The wait also ends when the callback cancels it, so the stored result decides, not the wait's
  // error.
  if (state->result) {
    co_return std::move(*state->result);
  }
  state->resolver.cancel();
  co_return std::tuple{error_code(asio::error::timed_out), tcp::resolver::results_type{}};
}

asio::awaitable<error_code> connect_by(boost::beast::tcp_stream& stream, tcp::resolver::results_type endpoints,
                                       Deadline deadline) {
  error_code failure = asio::error::host_not_found;
  for (const auto& entry : endpoints) {
    error_code ec;
    // Opened here, not inside the connect, so that it is kept from children before it connects.
    stream.socket().open(entry.endpoint().protocol(), ec);
    if (ec) {
      failure = ec;
      continue;
    }
    keep_from_children(stream.socket());
    // The deadline is absolute, so the endpoints share the time left: with 5 s left, a first try
    // failing after 4 s leaves the next one 1 s.
    stream.expires_at(deadline);
    auto [connect_error] = co_await stream.async_connect(entry.endpoint(), asio::as_tuple(asio::use_awaitable));
    if (!connect_error) {
      co_return error_code{};
    }
    failure = connect_error;
    // The next round opens the socket anew, perhaps for another protocol, and that fails on a
    // socket still open.
    stream.socket().close(ec);
    if (connect_error == boost::beast::error::timeout) {
      break;
    }
  }
  co_return failure;
}

}  // namespace zarured::wire::net
