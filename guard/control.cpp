/*
 * Carries a stop order over a unix socket, with the closing of the connection as the only reply.
 * On the serving side, open_control binds the acceptor and serve_control accepts on it, giving
 * each connection its own take_request coroutine. These coroutines share one count of open
 * connections with the accept loop, kept without a lock, so they must not run in parallel. On the
 * asking side, ask_guard_to_stop uses plain blocking calls and needs no executor.
 */
#include "guard/control.hpp"

#include <cerrno>
#include <cstring>
#include <list>
#include <memory>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "guard/say.hpp"
#include "guard/use_tuple.hpp"

namespace zarured::guard {

namespace asio = boost::asio;
using local = asio::local::stream_protocol;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

namespace {

// Reads the request of one connection; on a stop, keeps the connection in `held` until the
// guard ends.
asio::awaitable<void> take_request(std::shared_ptr<local::socket> socket, std::function<void()> stop,
                                   std::shared_ptr<std::size_t> open) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  std::string request(stop_request.size(), '\0');
  asio::steady_timer timer(executor, control_request_time);
  // Whichever finishes first cancels the other. Errors come back as values, so a connection closed
  // after "sto" also gives index 0, and the error has to be checked below.
  const auto outcome =
      co_await (asio::async_read(*socket, asio::buffer(request), use_tuple) || timer.async_wait(use_tuple));
  bool stopping = false;
  if (outcome.index() == 0) {
    const auto [error, got] = std::get<0>(outcome);
    stopping = !error && request == stop_request;
  }
  // Returning drops the last reference to the socket, which closes it.
  if (!stopping) {
    --*open;
    co_return;
  }
  say("asked to stop on the control socket");
  stop();
  // Held open: the closing of this connection, when the guard's process ends, tells the asker.
  asio::steady_timer forever(executor, asio::steady_timer::time_point::max());
  co_await forever.async_wait(use_tuple);
  --*open;
}

}  // namespace

local::acceptor open_control(asio::any_io_executor executor, const std::string& path) {
  ::unlink(path.c_str());
  local::acceptor acceptor(executor);
  const local::endpoint endpoint(path);
  acceptor.open(endpoint.protocol());
  // Created root's alone: no other user of the distribution may stop the engine.
  const mode_t before = ::umask(0077);
  // Taking the error as a value keeps bind from throwing before the umask, which is process-wide,
  // is put back.
  boost::system::error_code error;
  acceptor.bind(endpoint, error);
  ::umask(before);
  if (error) {
    throw boost::system::system_error(error, "cannot open the control socket " + path);
  }
  acceptor.listen();
  return acceptor;
}

asio::awaitable<void> serve_control(local::acceptor& acceptor, std::function<void()> stop) {
  // Shared ownership, since detached connections may outlive this coroutine's frame.
  auto open = std::make_shared<std::size_t>(0);
  for (;;) {
    auto socket = std::make_shared<local::socket>(acceptor.get_executor());
    auto [error] = co_await acceptor.async_accept(*socket, use_tuple);
    if (error == asio::error::operation_aborted || !acceptor.is_open()) {
      co_return;
    }
    if (error) {
      continue;
    }
    // With 16 open, the 17th is accepted, then closed as `socket` goes out of scope.
    if (*open >= max_control_connections) {
      continue;
    }
    ++*open;
    // Each connection gets its own copy of `stop`, which runs once per valid request and so may
    // run more than once.
    asio::co_spawn(acceptor.get_executor(), take_request(std::move(socket), stop, open), asio::detached);
  }
}

int ask_guard_to_stop(const std::string& path, Clock::duration limit) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    say(std::string("cannot open a unix socket: ") + std::strerror(errno));
    return 1;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Equal length is refused too: the zeroed array must keep one byte to end the path.
  if (path.size() >= sizeof address.sun_path) {
    ::close(fd);
    say("control socket path too long: " + path);
    return 1;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved first, because close may change errno.
    const int error = errno;
    ::close(fd);
    // Either no socket file exists, or one remains with nobody listening on it.
    if (error == ENOENT || error == ECONNREFUSED) {
      // No guard serves: the engine is not running, which is what was asked.
      say("no engine runs here");
      return 0;
    }
    say("cannot reach " + path + ": " + std::strerror(error));
    return 1;
  }
  if (::send(fd, stop_request.data(), stop_request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(stop_request.size())) {
    ::close(fd);
    say("cannot ask the guard to stop: " + std::string(std::strerror(errno)));
    return 1;
  }
  // The guard sends nothing: its end closes the connection.
  const auto until = Clock::now() + limit;
  for (;;) {
    // Rounded down, so less than 1 ms left counts as time up; poll never gets a negative timeout,
    // which would wait forever.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) {
      ::close(fd);
      say("the guard did not end within " +
          std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + " s");
      return 1;
    }
    pollfd wait{fd, POLLIN, 0};
    const int ready = ::poll(&wait, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    char byte = 0;
    // A received byte is discarded and the wait goes on; end of stream or a receive error counts
    // as the guard's end.
    if (ready > 0 && ::recv(fd, &byte, 1, 0) <= 0) {
      ::close(fd);
      return 0;
    }
  }
}

}  // namespace zarured::guard
