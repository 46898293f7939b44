#include "wire/http_pool.hpp"

#include <array>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include "wire/limit_text.hpp"
#include "wire/net_steps.hpp"
#include "wire/use_tuple.hpp"

namespace zarured::wire {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using boost::system::error_code;

namespace {

// Idle connections kept per client; a request beyond them opens its own.
constexpr std::size_t max_idle = 8;


// Which time limit a step runs under; Open: none (a stream that may rightly stay silent).
enum class Timing { Head, Body, Idle, Open };

// Whether the daemon may still take a request on an idle connection: nothing to read
// yet. A closed one reads as end of stream, a reset one fails.
bool still_open(beast::tcp_stream& stream) {
  auto& socket = stream.socket();
  error_code ec;
  socket.non_blocking(true, ec);
  if (ec) {
    return false;
  }
  char byte = 0;
  socket.receive(asio::buffer(&byte, 1), asio::socket_base::message_peek, ec);
  const bool open = ec == asio::error::would_block;
  socket.non_blocking(false, ec);
  return open && !ec;
}

// Connections are opened on the thread pool's executor itself, not on the strand of the
// job that opens them, so that any later job on the same pool may reuse them; Beast runs
// every completion, the time-limit handler included, on the awaiting job's executor.
asio::any_io_executor connection_executor(const asio::any_io_executor& executor) {
  if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>()) {
    return strand->get_inner_executor();
  }
  if (const auto* strand = executor.target<asio::strand<asio::thread_pool::executor_type>>()) {
    return strand->get_inner_executor();
  }
  if (const auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>()) {
    return strand->get_inner_executor();
  }
  return executor;
}

// `waited`: the time limit of the step, for its words.
[[noreturn]] void fail_io(const ConnectionPool& pool, const error_code& ec, std::string_view step, Timing timing,
                          std::chrono::steady_clock::duration waited,
                          std::optional<std::uint64_t> body_limit = std::nullopt) {
  const std::string& at = pool.authority();
  if (ec == beast::error::timeout || ec == asio::error::timed_out) {
    switch (timing) {
      case Timing::Head:
        throw DockerError(DockerError::Kind::Timeout,
                          "no answer from the Docker daemon at " + at + " within " + duration_text(waited),
                          "no answer within " + duration_text(waited));
      case Timing::Body:
        throw DockerError(DockerError::Kind::Timeout,
                          "the answer of the Docker daemon at " + at + " did not end within " + duration_text(waited),
                          "the answer did not end within " + duration_text(waited));
      case Timing::Idle:
        throw DockerError(DockerError::Kind::Timeout,
                          "no data from the Docker daemon at " + at + " for " + duration_text(waited),
                          "no data for " + duration_text(waited));
      case Timing::Open:
        break;
    }
  }
  if (ec == http::error::body_limit && body_limit) {
    throw DockerError(DockerError::Kind::TooLarge, "the answer of the Docker daemon at " + at +
                                                       " is larger than the limit of " + size_text(*body_limit));
  }
  if (ec == http::error::header_limit) {
    throw DockerError(DockerError::Kind::TooLarge, "the head of the answer of the Docker daemon at " + at +
                                                       " is larger than the limit of " + size_text(max_head_bytes));
  }
  if (ec == http::error::buffer_overflow) {
    throw DockerError(DockerError::Kind::TooLarge, "a chunk header or trailer from the Docker daemon at " + at +
                                                       " is longer than the limit of " + size_text(max_framing_bytes));
  }
  throw DockerError(DockerError::Kind::Transport,
                    "error " + std::string(step) + " the Docker daemon at " + at + ": " + ec.message(), ec.message());
}

// The daemon closed a kept-alive connection while it was idle.
bool closed_by_peer(const error_code& ec) {
  return ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::broken_pipe || ec == asio::error::connection_aborted;
}

}  // namespace

ConnectionPool::ConnectionPool(DockerAddress address, ExchangeLimits limits)
    : address_(std::move(address)), limits_(limits) {}

std::optional<beast::tcp_stream> ConnectionPool::take_idle(const asio::execution_context& context) {
  for (;;) {
    std::optional<beast::tcp_stream> candidate;
    {
      const std::lock_guard lock(mutex_);
      // The most recently used first: the least likely to have been closed.
      for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
        if (it->context == &context) {
          candidate.emplace(std::move(it->stream));
          idle_.erase(std::next(it).base());
          break;
        }
      }
    }
    if (!candidate) {
      return std::nullopt;
    }
    if (still_open(*candidate)) {
      return candidate;
    }
    // Closed by the daemon while idle: dropped here, outside the lock.
  }
}

void ConnectionPool::put_idle(beast::tcp_stream stream, const asio::execution_context& context) {
  std::optional<beast::tcp_stream> surplus;
  const std::lock_guard lock(mutex_);
  if (idle_.size() < max_idle) {
    idle_.push_back(Idle{std::move(stream), &context});
  } else {
    surplus.emplace(std::move(stream));
  }
}

namespace {

// `head`: the request's head time limit, which `deadline` ends.
asio::awaitable<beast::tcp_stream> connect(const ConnectionPool& pool, const asio::any_io_executor& executor,
                                           net::Deadline deadline, std::chrono::steady_clock::duration head) {
  // Name resolution counts against the same deadline as the rest of the request.
  auto [resolve_error, endpoints] = co_await net::resolve_by(pool.endpoint()->host, pool.endpoint()->port, deadline);
  if (resolve_error) {
    fail_io(pool, resolve_error, "resolving", Timing::Head, head);
  }
  beast::tcp_stream stream(connection_executor(executor));
  if (const error_code connect_error = co_await net::connect_by(stream, std::move(endpoints), deadline)) {
    fail_io(pool, connect_error, "connecting to", Timing::Head, head);
  }
  error_code ignored;
  stream.socket().set_option(asio::ip::tcp::no_delay(true), ignored);
  co_return std::move(stream);
}

}  // namespace

asio::awaitable<Answer> send(std::shared_ptr<ConnectionPool> pool, http::request<http::string_body> message) {
  const RequestTimes times{pool->limits().head_timeout, pool->limits().body_timeout};
  co_return co_await send(std::move(pool), std::move(message), times);
}

asio::awaitable<Answer> send(std::shared_ptr<ConnectionPool> pool, http::request<http::string_body> message,
                             RequestTimes times) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  const auto& context = asio::query(executor, asio::execution::context);
  const auto deadline = std::chrono::steady_clock::now() + times.head;
  // A GET changes nothing at the daemon: it may go again whatever the daemon saw of it.
  const bool repeatable = message.method() == http::verb::get;

  for (bool first = true;; first = false) {
    std::optional<beast::tcp_stream> stream;
    if (first) {
      if (auto idle = pool->take_idle(context)) {
        stream.emplace(std::move(*idle));
      }
    }
    const bool reused = stream.has_value();
    if (!stream) {
      stream.emplace(co_await connect(*pool, executor, deadline, times.head));
    }

    // The time limit runs from resolving the name until the head has arrived.
    stream->expires_at(deadline);
    auto [write_error, written] = co_await http::async_write(*stream, message, use_tuple);
    // A kept-alive connection that the daemon closed while it was idle gets the request
    // once more on a new connection, but only when the daemon cannot have acted on it.
    // This is connection hygiene, not a retry of a request that failed.
    if (write_error && reused && closed_by_peer(write_error) && (written == 0 || repeatable)) {
      continue;
    }
    if (write_error) {
      fail_io(*pool, write_error, "sending a request to", Timing::Head, times.head);
    }

    Answer answer;
    answer.pool = pool;
    answer.context = &context;
    answer.body_timeout = times.body;
    answer.parser = std::make_unique<http::response_parser<http::buffer_body>>();
    answer.parser->header_limit(max_head_bytes);
    // Which limit applies depends on the status: set after the head (restrict_body).
    answer.parser->body_limit(boost::none);
    auto [read_error, read] = co_await http::async_read_header(*stream, answer.buffer, *answer.parser, use_tuple);
    // The whole request was written: a daemon that closes now may have acted on it.
    if (read_error && repeatable && reused && closed_by_peer(read_error) && !answer.parser->got_some() &&
        answer.buffer.size() == 0) {
      continue;
    }
    if (read_error) {
      fail_io(*pool, read_error, "reading the answer of", Timing::Head, times.head);
    }
    // The body's own time limit is set by the reader.
    stream->expires_never();
    answer.stream.emplace(std::move(*stream));
    co_return answer;
  }
}

void restrict_body(Answer& answer, std::uint64_t limit) {
  if (answer.body_limit && *answer.body_limit <= limit) {
    return;
  }
  answer.body_limit = limit;
  if (const auto length = answer.parser->content_length(); length && *length > limit) {
    answer.stream.reset();
    fail_io(*answer.pool, http::error::body_limit, "reading the answer of", Timing::Body, answer.body_timeout, limit);
  }
  answer.parser->body_limit(limit);
}

namespace {

// Hands the connection back to the pool when the answer was read completely and the
// daemon keeps the connection open.
void release(Answer& answer) {
  if (!answer.stream) {
    return;
  }
  // A body that ends with the connection, a 101 (the connection speaks something else
  // now) and stray bytes after the answer all rule the connection out.
  const auto& parser = *answer.parser;
  if (parser.is_done() && parser.keep_alive() && !parser.need_eof() && answer.status() != 101 &&
      answer.buffer.size() == 0) {
    answer.stream->expires_never();
    answer.pool->put_idle(std::move(*answer.stream), *answer.context);
  }
  answer.stream.reset();
}

// The next piece of the body. Past a limit the connection is dropped, not reused.
asio::awaitable<std::string_view> next_piece(Answer& answer, std::span<char> chunk, Timing timing) {
  while (answer.stream && !answer.parser->is_done()) {
    if (timing == Timing::Idle) {
      answer.stream->expires_after(answer.pool->limits().idle_timeout);
    }
    auto& body = answer.parser->get().body();
    body.data = chunk.data();
    body.size = chunk.size();
    auto [ec, n] = co_await http::async_read_some(*answer.stream, answer.buffer, *answer.parser, use_tuple);
    // With a buffer body, a full buffer is not an error.
    if (ec && ec != http::error::need_buffer) {
      answer.stream.reset();
      const auto waited = timing == Timing::Idle ? answer.pool->limits().idle_timeout : answer.body_timeout;
      fail_io(*answer.pool, ec, "reading the answer of", timing, waited, answer.body_limit);
    }
    if (const std::size_t got = chunk.size() - body.size; got > 0) {
      co_return std::string_view(chunk.data(), got);
    }
  }
  release(answer);
  co_return std::string_view{};
}

}  // namespace

asio::awaitable<std::string_view> read_piece(Answer& answer, std::span<char> chunk) {
  co_return co_await next_piece(answer, chunk, Timing::Idle);
}

asio::awaitable<std::string_view> read_piece_untimed(Answer& answer, std::span<char> chunk) {
  co_return co_await next_piece(answer, chunk, Timing::Open);
}

asio::awaitable<std::string> read_all(Answer& answer) {
  std::string body;
  // A named callable, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
  const std::function<bool(std::string_view)> append = [&body](std::string_view piece) {
    body += piece;
    return true;
  };
  co_await read_all(answer, append);
  co_return body;
}

asio::awaitable<void> read_all(Answer& answer, const std::function<bool(std::string_view)>& take) {
  if (answer.stream) {
    answer.stream->expires_after(answer.body_timeout);
  }
  std::array<char, 16384> chunk{};
  for (;;) {
    const std::string_view piece = co_await next_piece(answer, chunk, Timing::Body);
    if (piece.empty()) {
      co_return;
    }
    if (!take(piece)) {
      // The rest of the body is not read: the connection cannot serve another request.
      answer.stream.reset();
      co_return;
    }
  }
}

}  // namespace zarured::wire
