#pragma once

// The Docker client's transport: HTTP/1.1 exchanges with one daemon over
// kept-alive connections that copies of the client share. Failures are thrown
// as DockerError (Transport, Timeout or TooLarge).

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "wire/docker_error.hpp"
#include "wire/docker_host.hpp"

namespace zarured::wire {

// A response head from the daemon is a few hundred bytes; anything near this is not one.
inline constexpr std::uint32_t max_head_bytes = 16 * 1024;
// Framing bytes held until they end (a chunk header, a trailer): real ones are a few bytes long.
inline constexpr std::size_t max_framing_bytes = 64 * 1024;

// How long a peer may make a request wait, and how much it may send.
struct ExchangeLimits {
  // From resolving the name until the response head has arrived.
  std::chrono::steady_clock::duration head_timeout;
  // A body read whole: from its head until its end.
  std::chrono::steady_clock::duration body_timeout;
  // A streamed body: the longest wait for its next bytes.
  std::chrono::steady_clock::duration idle_timeout;
  // The body of an error answer, whatever the request.
  std::uint64_t error_body_limit;
};

// Idle connections to one daemon, shared by the copies of one client.
class ConnectionPool {
 public:
  ConnectionPool(DockerAddress address, ExchangeLimits limits);

  // As taken from the daemon's address, for messages.
  [[nodiscard]] const std::string& authority() const noexcept { return address_.authority; }
  // Nothing when the address gives no valid URL.
  [[nodiscard]] const std::optional<Endpoint>& endpoint() const noexcept { return address_.endpoint; }
  [[nodiscard]] const ExchangeLimits& limits() const noexcept { return limits_; }

  // An idle connection of `context` that the daemon has not closed, if there is one.
  [[nodiscard]] std::optional<boost::beast::tcp_stream> take_idle(const boost::asio::execution_context& context);
  // Keeps a connection whose answer was read completely for a later request.
  void put_idle(boost::beast::tcp_stream stream, const boost::asio::execution_context& context);

 private:
  struct Idle {
    boost::beast::tcp_stream stream;
    const boost::asio::execution_context* context;
  };

  DockerAddress address_;
  ExchangeLimits limits_;
  std::mutex mutex_;
  std::list<Idle> idle_;  // guarded by mutex_
};

// The head of an answer has arrived; its body is read piece by piece.
struct Answer {
  std::shared_ptr<ConnectionPool> pool;
  const boost::asio::execution_context* context = nullptr;
  std::optional<boost::beast::tcp_stream> stream;
  boost::beast::flat_buffer buffer{max_framing_bytes};
  std::unique_ptr<boost::beast::http::response_parser<boost::beast::http::buffer_body>> parser;
  // What the body may hold at most; nothing for a stream without a bound.
  std::optional<std::uint64_t> body_limit;
  // How long the body may take when read whole: the pool's limit unless the request has its own.
  std::chrono::steady_clock::duration body_timeout{};

  [[nodiscard]] unsigned status() const { return parser->get().result_int(); }
  [[nodiscard]] std::string reason() const { return std::string(parser->get().reason()); }
};

// Sends `message` on an idle connection or a new one and reads the head of the
// answer within the pool's head time limit. A request that meets a kept-alive
// connection closed by the daemon goes once more on a new one only when the daemon
// cannot have acted on it: nothing of it was written, or it is a GET. The body has
// no size limit until restrict_body sets one. The pool must have an endpoint.
[[nodiscard]] boost::asio::awaitable<Answer> send(std::shared_ptr<ConnectionPool> pool,
                                                  boost::beast::http::request<boost::beast::http::string_body> message);

// Time limits of one request that has its own instead of the pool's.
struct RequestTimes {
  // From resolving the name until the response head has arrived.
  std::chrono::steady_clock::duration head;
  // The body read whole, from its head to its end.
  std::chrono::steady_clock::duration body;
};

// The same under the request's own time limits.
[[nodiscard]] boost::asio::awaitable<Answer> send(std::shared_ptr<ConnectionPool> pool,
                                                  boost::beast::http::request<boost::beast::http::string_body> message,
                                                  RequestTimes times);

// The body may hold at most `limit` bytes (a lower limit set before stays); fails at
// once, dropping the connection, when the announced length is larger.
void restrict_body(Answer& answer, std::uint64_t limit);

// The next piece of a streamed body in `chunk`, waiting at most the idle limit for
// it; an empty view once the body has ended, when the connection goes back to the
// pool if it can be used again.
[[nodiscard]] boost::asio::awaitable<std::string_view> read_piece(Answer& answer, std::span<char> chunk);

// The same without a time limit: for a stream the daemon keeps open, silent while
// nothing happens. Closing the answer's socket (on its executor) ends a read that waits.
[[nodiscard]] boost::asio::awaitable<std::string_view> read_piece_untimed(Answer& answer, std::span<char> chunk);

// The whole body, within the body time limit.
[[nodiscard]] boost::asio::awaitable<std::string> read_all(Answer& answer);

// The whole body within the body time limit, handed to `take` piece by piece as it arrives, so
// that it is never held whole. When `take` returns false nothing more is read and the
// connection is dropped.
[[nodiscard]] boost::asio::awaitable<void> read_all(Answer& answer,
                                                    const std::function<bool(std::string_view)>& take);

}  // namespace zarured::wire
