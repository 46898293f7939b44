#pragma once

// The Docker client's transport: HTTP/1.1 exchanges with one daemon over
// kept-alive connections that copies of the client share. Failures are thrown
// as DockerError (Transport or Timeout).

#include <chrono>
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

namespace zarured::wire {

// Where requests go, taken from a valid authority ("host:port", "[::1]:port").
struct Endpoint {
  std::string host;  // for the resolver: IPv6 without brackets
  std::string port;
  std::string host_header;
};

// The endpoint of `authority`; nothing when it is not a valid authority.
[[nodiscard]] std::optional<Endpoint> endpoint_of(const std::string& authority);

// Idle connections to one daemon, shared by the copies of one client.
class ConnectionPool {
 public:
  ConnectionPool(std::string authority, std::chrono::steady_clock::duration head_timeout);

  // As taken from the daemon's address, for messages.
  [[nodiscard]] const std::string& authority() const noexcept { return authority_; }
  // Nothing when the address gives no valid authority.
  [[nodiscard]] const std::optional<Endpoint>& endpoint() const noexcept { return endpoint_; }
  // From sending a request until its response head has arrived.
  [[nodiscard]] std::chrono::steady_clock::duration head_timeout() const noexcept { return head_timeout_; }

  // An idle connection of `context` that the daemon has not closed, if there is one.
  [[nodiscard]] std::optional<boost::beast::tcp_stream> take_idle(const boost::asio::execution_context& context);
  // Keeps a connection whose answer was read completely for a later request.
  void put_idle(boost::beast::tcp_stream stream, const boost::asio::execution_context& context);

 private:
  struct Idle {
    boost::beast::tcp_stream stream;
    const boost::asio::execution_context* context;
  };

  std::string authority_;
  std::optional<Endpoint> endpoint_;
  std::chrono::steady_clock::duration head_timeout_;
  std::mutex mutex_;
  std::list<Idle> idle_;  // guarded by mutex_
};

// The head of an answer has arrived; its body is read piece by piece.
struct Answer {
  std::shared_ptr<ConnectionPool> pool;
  const boost::asio::execution_context* context = nullptr;
  std::optional<boost::beast::tcp_stream> stream;
  boost::beast::flat_buffer buffer;
  std::unique_ptr<boost::beast::http::response_parser<boost::beast::http::buffer_body>> parser;

  [[nodiscard]] unsigned status() const { return parser->get().result_int(); }
  [[nodiscard]] std::string reason() const { return std::string(parser->get().reason()); }
};

// Sends `message` on an idle connection or a new one and reads the head of the
// answer within the pool's head time limit. The pool must have an endpoint.
[[nodiscard]] boost::asio::awaitable<Answer> send(std::shared_ptr<ConnectionPool> pool,
                                                  boost::beast::http::request<boost::beast::http::string_body> message);

// The next piece of the body in `chunk`; an empty view once the body has ended,
// when the connection goes back to the pool if it can be used again.
[[nodiscard]] boost::asio::awaitable<std::string_view> read_piece(Answer& answer, std::span<char> chunk);

// The whole body.
[[nodiscard]] boost::asio::awaitable<std::string> read_all(Answer& answer);

}  // namespace zarured::wire
