#pragma once

// Steps shared by the Docker client's connections and the HTTPS GET: name
// resolution that gives up at a deadline, and connections that children of
// this program never inherit.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#endif

namespace zarured::wire::net {

using tcp = boost::asio::ip::tcp;
using Deadline = std::chrono::steady_clock::time_point;

// Children must not hold the program's connections open (a browser started for a link
// would keep the daemon's connection alive): close-on-exec, or not inheritable on Windows.
inline void keep_from_children(tcp::socket& socket) {
#ifdef _WIN32
  const SOCKET handle = socket.native_handle();
  SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
#else
  const int fd = socket.native_handle();
  if (const int flags = ::fcntl(fd, F_GETFD); flags != -1) {
    ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
#endif
}

// Resolves `host` and `port`, giving up at `deadline` with boost::asio::error::timed_out.
// The system resolver cannot be interrupted: a late answer is dropped when it comes.
inline boost::asio::awaitable<std::tuple<boost::system::error_code, tcp::resolver::results_type>> resolve_by(
    std::string host, std::string port, Deadline deadline) {
  struct State {
    explicit State(const boost::asio::any_io_executor& executor) : resolver(executor), wake(executor) {}
    tcp::resolver resolver;
    boost::asio::steady_timer wake;
    std::optional<std::tuple<boost::system::error_code, tcp::resolver::results_type>> result;
  };
  const auto executor = co_await boost::asio::this_coro::executor;
  auto state = std::make_shared<State>(executor);
  state->wake.expires_at(deadline);
  // The answer and the deadline meet on the awaiting job's executor (one strand), so whichever
  // comes first decides.
  state->resolver.async_resolve(host, port, [state](const boost::system::error_code& ec, tcp::resolver::results_type r) {
    state->result.emplace(ec, std::move(r));
    state->wake.cancel();
  });
  co_await state->wake.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  if (state->result) {
    co_return std::move(*state->result);
  }
  state->resolver.cancel();
  co_return std::tuple{boost::system::error_code(boost::asio::error::timed_out), tcp::resolver::results_type{}};
}

}  // namespace zarured::wire::net
