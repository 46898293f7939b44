#include "guard/relay.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "guard/message_reader.hpp"
#include "guard/refusal.hpp"
#include "guard/request_check.hpp"
#include "guard/say.hpp"

namespace zarured::guard {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using asio::local::stream_protocol;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

// After a failed accept (out of descriptors, say), the next try waits this long rather than spinning.
constexpr std::chrono::milliseconds accept_retry_pause{100};

std::string_view view(const beast::flat_buffer& buffer) {
  return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

// Room left in a connection's buffer, all of it offered to the next read.
auto room(beast::flat_buffer& buffer) { return buffer.prepare(buffer.max_size() - buffer.size()); }

// One request and its answer, as the two directions see them.
struct Exchange {
  bool head_request = false;  // the answer has no body
  bool asks_upgrade = false;  // a stream may follow the answer's head
  // From the client.
  bool reading_body = false;  // waiting for body bytes
  bool watching = false;      // the body has gone; waiting for what comes next
  bool client_ended = false;  // the client shut down its sending side
  // From dockerd.
  bool answered = false;     // a byte of the answer has gone to the client
  bool answer_done = false;  // the answer has ended, and the connection may take another request
  bool keep_alive = false;   // ... if this is true
  bool raw = false;          // from here on, bytes are copied both ways unread
  // Either side.
  bool broken = false;             // a side failed: both are closed
  std::optional<Reason> refusal;   // what the client is told if no answer has begun
};

class Connection {
 public:
  Connection(tcp::socket client, GuardContext& context)
      : client_(std::move(client)), engine_(client_.get_executor()), context_(context) {
    boost::system::error_code ignored;
    const auto peer = client_.remote_endpoint(ignored);
    peer_ = peer.address().to_string() + ":" + std::to_string(peer.port());
    // Answers are passed on in pieces: none may wait for the previous one's acknowledgement.
    client_.set_option(tcp::no_delay(true), ignored);
  }

  asio::awaitable<void> serve() {
    for (bool first = true;; first = false) {
      RequestReader reader;
      const auto head = co_await read_head(reader, first);
      if (!head) {
        close();
        co_return;
      }
      if (head->state == RequestReader::HeadStep::State::refused) {
        co_await refuse(head->reason);
        co_return;
      }
      method_ = head->head.method;
      target_ = head->head.target;
      if (const auto refused = check_request(head->head, context_.port)) {
        co_await refuse(refused->reason);
        co_return;
      }
      if (!engine_.is_open()) {
        if (!co_await context_.engine.wait_ready(context_.limits.start_wait)) {
          co_await refuse(Reason::engine_starting);
          co_return;
        }
        auto [connect_error] = co_await engine_.async_connect({context_.engine.socket()}, use_tuple);
        if (connect_error) {
          co_await refuse(Reason::engine_unreachable);
          co_return;
        }
      }

      // The head as it was received.
      auto [write_error, written] =
          co_await asio::async_write(engine_, asio::buffer(from_client_.data(), head->used), use_tuple);
      if (write_error) {
        co_await refuse(Reason::engine_unreachable);
        co_return;
      }
      from_client_.consume(head->used);

      Exchange exchange;
      exchange.head_request = reader.is_head_request();
      exchange.asks_upgrade = reader.asks_upgrade();
      co_await (pass_body(reader, exchange) && pass_answer(exchange));

      if (exchange.refusal && !exchange.answered) {
        co_await refuse(*exchange.refusal);
        co_return;
      }
      if (exchange.broken) {
        close();
        co_return;
      }
      if (exchange.raw) {
        co_await (copy_raw(client_, engine_, from_client_, exchange.client_ended) &&
                  copy_raw(engine_, client_, from_engine_, false));
        close();
        co_return;
      }
      if (!exchange.keep_alive || !reader.keep_alive() || exchange.client_ended) {
        co_await close_gently();
        co_return;
      }
    }
  }

  // The answer to a connection over the bound.
  asio::awaitable<void> refuse_connection() { co_await refuse(Reason::too_many_connections); }

 private:
  // The next request's head, read whole within the time limits; nothing when the
  // client closed, failed, or sent nothing before the time was up.
  asio::awaitable<std::optional<RequestReader::HeadStep>> read_head(RequestReader& reader, bool first) {
    bool begun = first || from_client_.size() > 0;
    auto deadline = std::chrono::steady_clock::now() + (begun ? context_.limits.head_time : context_.limits.idle_time);
    asio::steady_timer timer(client_.get_executor());
    for (;;) {
      auto step = reader.read_head(view(from_client_));
      if (step.state != RequestReader::HeadStep::State::need_more) {
        co_return step;
      }
      timer.expires_at(deadline);
      auto outcome = co_await (client_.async_read_some(room(from_client_), use_tuple) || timer.async_wait(use_tuple));
      if (outcome.index() == 1) {
        if (from_client_.size() == 0) {
          co_return std::nullopt;
        }
        step.state = RequestReader::HeadStep::State::refused;
        step.reason = Reason::slow_head;
        co_return step;
      }
      auto [read_error, got] = std::get<0>(outcome);
      if (read_error) {
        co_return std::nullopt;
      }
      from_client_.commit(got);
      if (!begun) {
        begun = true;
        deadline = std::chrono::steady_clock::now() + context_.limits.head_time;
      }
    }
  }

  // Client to dockerd: the body, then (until the answer ends) what the client sends next.
  asio::awaitable<void> pass_body(RequestReader& reader, Exchange& exchange) {
    while (!reader.body_done()) {
      const auto step = reader.read_body(view(from_client_));
      if (step.used > 0) {
        auto [write_error, written] =
            co_await asio::async_write(engine_, asio::buffer(from_client_.data(), step.used), use_tuple);
        if (write_error) {
          fail(exchange);
          co_return;
        }
        from_client_.consume(step.used);
      }
      if (step.bad) {
        exchange.refusal = exchange.refusal.value_or(Reason::bad_chunk);
        fail(exchange);
        co_return;
      }
      if (step.done) {
        break;
      }
      // dockerd ended the exchange before the body did: the rest is not wanted.
      if (exchange.broken || (exchange.answer_done && !exchange.keep_alive)) {
        co_return;
      }
      exchange.reading_body = true;
      auto [read_error, got] = co_await client_.async_read_some(room(from_client_), use_tuple);
      exchange.reading_body = false;
      from_client_.commit(got);
      if (read_error == asio::error::operation_aborted) {
        co_return;
      }
      if (read_error) {
        // The client left in the middle of its body.
        fail(exchange);
        co_return;
      }
    }

    // Kept for the next request (or for the stream after 101), without a limit on the
    // wait: the answer may rightly last (events, logs). The client's end is passed on.
    while (!exchange.answer_done && !exchange.raw && !exchange.broken && from_client_.size() < from_client_.max_size()) {
      exchange.watching = true;
      auto [read_error, got] = co_await client_.async_read_some(room(from_client_), use_tuple);
      exchange.watching = false;
      from_client_.commit(got);
      if (read_error == asio::error::operation_aborted) {
        co_return;
      }
      if (read_error == asio::error::eof) {
        exchange.client_ended = true;
        // dockerd ends its answer once it sees the client gone; after an upgrade the
        // end belongs after the bytes kept here instead.
        if (!exchange.asks_upgrade) {
          boost::system::error_code ignored;
          engine_.shutdown(stream_protocol::socket::shutdown_send, ignored);
        }
        co_return;
      }
      if (read_error) {
        fail(exchange);
        co_return;
      }
    }
  }

  // dockerd to client: the answer (after any 1xx), as it comes.
  asio::awaitable<void> pass_answer(Exchange& exchange) {
    ResponseReader reader(exchange.head_request);
    for (;;) {
      const auto step = reader.read(view(from_engine_));
      if (step.used > 0) {
        exchange.answered = true;
        auto [write_error, written] =
            co_await asio::async_write(client_, asio::buffer(from_engine_.data(), step.used), use_tuple);
        if (write_error) {
          fail(exchange);
          co_return;
        }
        from_engine_.consume(step.used);
      }
      if (step.bad) {
        exchange.refusal = exchange.refusal.value_or(Reason::bad_answer);
        fail(exchange);
        co_return;
      }
      if (reader.head_done()) {
        if (reader.status() == 101 || reader.until_eof()) {
          exchange.raw = true;
          wake_client_side(exchange);
          co_return;
        }
        if (reader.done()) {
          if (reader.status() / 100 == 1) {
            reader = ResponseReader(exchange.head_request);
            continue;
          }
          exchange.answer_done = true;
          exchange.keep_alive = reader.keep_alive();
          wake_client_side(exchange);
          co_return;
        }
      }
      auto [read_error, got] = co_await engine_.async_read_some(room(from_engine_), use_tuple);
      from_engine_.commit(got);
      if (read_error) {
        if (!exchange.broken) {
          exchange.refusal = exchange.refusal.value_or(Reason::bad_answer);
          fail(exchange);
        }
        co_return;
      }
    }
  }

  // The answer has settled what happens next: a client side waiting for more is told.
  void wake_client_side(const Exchange& exchange) {
    const bool over = exchange.answer_done && !exchange.keep_alive;
    if (exchange.watching || (exchange.reading_body && over)) {
      boost::system::error_code ignored;
      client_.cancel(ignored);
    }
  }

  // One side failed: the other side's waits end too.
  void fail(Exchange& exchange) {
    exchange.broken = true;
    boost::system::error_code ignored;
    engine_.close(ignored);
    client_.cancel(ignored);
  }

  // Copies one direction, what is already buffered first, until `from` ends; then
  // shuts down `to`'s sending side. A failure closes both.
  template <class From, class To>
  asio::awaitable<void> copy_raw(From& from, To& to, beast::flat_buffer& buffer, bool from_ended) {
    for (;;) {
      if (buffer.size() > 0) {
        auto [write_error, written] = co_await asio::async_write(to, buffer.data(), use_tuple);
        if (write_error) {
          close();
          co_return;
        }
        buffer.consume(written);
      }
      if (from_ended) {
        break;
      }
      auto [read_error, got] = co_await from.async_read_some(room(buffer), use_tuple);
      buffer.commit(got);
      if (read_error == asio::error::eof) {
        from_ended = true;
      } else if (read_error) {
        close();
        co_return;
      }
    }
    boost::system::error_code ignored;
    to.shutdown(To::shutdown_send, ignored);
  }

  // Sends the guard's own answer, logs it, and closes the connection.
  asio::awaitable<void> refuse(Reason reason) {
    const Refusal answer = refusal(reason, context_.port);
    context_.log.write(refusal_line(std::chrono::system_clock::now(), peer_, answer, method_, target_));
    const std::string text = refusal_response(answer);
    asio::steady_timer timer(client_.get_executor(), context_.limits.head_time);
    co_await (asio::async_write(client_, asio::buffer(text), use_tuple) || timer.async_wait(use_tuple));
    co_await close_gently();
  }

  // Ends the connection after an answer: what the client still sends is read and
  // dropped for refusal_linger at most, so that it reads the answer, not a reset.
  asio::awaitable<void> close_gently() {
    boost::system::error_code ignored;
    engine_.close(ignored);
    client_.shutdown(tcp::socket::shutdown_send, ignored);
    asio::steady_timer timer(client_.get_executor(), refusal_linger);
    for (;;) {
      from_client_.clear();
      auto outcome = co_await (client_.async_read_some(room(from_client_), use_tuple) || timer.async_wait(use_tuple));
      if (outcome.index() == 1 || std::get<0>(std::get<0>(outcome))) {
        break;
      }
    }
    close();
  }

  void close() {
    boost::system::error_code ignored;
    engine_.close(ignored);
    client_.close(ignored);
  }

  tcp::socket client_;
  stream_protocol::socket engine_;
  beast::flat_buffer from_client_{max_head_bytes};
  beast::flat_buffer from_engine_{max_head_bytes};
  GuardContext& context_;
  std::string peer_;
  // The current request's, for the log.
  std::string method_;
  std::string target_;
};

// Counts a connection as open from its accept until its coroutine ends.
class OpenConnection {
 public:
  explicit OpenConnection(GuardContext& context) : context_(&context) { ++context_->open_connections; }
  OpenConnection(OpenConnection&& other) noexcept : context_(std::exchange(other.context_, nullptr)) {}
  OpenConnection& operator=(OpenConnection&&) = delete;
  ~OpenConnection() {
    if (context_ != nullptr) {
      --context_->open_connections;
    }
  }

 private:
  GuardContext* context_;
};

asio::awaitable<void> serve_counted(tcp::socket client, GuardContext& context, OpenConnection) {
  Connection connection(std::move(client), context);
  co_await connection.serve();
}

asio::awaitable<void> refuse_connection(tcp::socket client, GuardContext& context) {
  Connection connection(std::move(client), context);
  co_await connection.refuse_connection();
}

void report_failure(std::exception_ptr failure) {
  if (!failure) {
    return;
  }
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    say(std::string("a connection failed: ") + error.what());
  } catch (...) {
    say("a connection failed");
  }
}

}  // namespace

asio::awaitable<void> serve_connection(tcp::socket client, GuardContext& context) {
  co_await serve_counted(std::move(client), context, OpenConnection(context));
}

asio::awaitable<void> accept_connections(tcp::acceptor& acceptor, GuardContext& context) {
  asio::steady_timer pause(acceptor.get_executor());
  for (;;) {
    auto [accept_error, client] = co_await acceptor.async_accept(use_tuple);
    if (accept_error == asio::error::operation_aborted || !acceptor.is_open()) {
      co_return;
    }
    if (accept_error) {
      say("cannot accept a connection: " + accept_error.message());
      pause.expires_after(accept_retry_pause);
      co_await pause.async_wait(use_tuple);
      continue;
    }
    if (context.open_connections >= context.limits.max_connections) {
      asio::co_spawn(acceptor.get_executor(), refuse_connection(std::move(client), context), report_failure);
    } else {
      // Counted now, not once the coroutine first runs: a burst of accepts stays within the bound.
      asio::co_spawn(acceptor.get_executor(), serve_counted(std::move(client), context, OpenConnection(context)),
                     report_failure);
    }
  }
}

}  // namespace zarured::guard
