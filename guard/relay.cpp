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
#include "guard/use_tuple.hpp"

namespace zarured::guard {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;
using asio::local::stream_protocol;
using namespace asio::experimental::awaitable_operators;

namespace {


// After a failed accept (out of descriptors, say), the next try waits this long rather than spinning.
constexpr std::chrono::milliseconds accept_retry_pause{100};

std::string_view view(const beast::flat_buffer& buffer) {
  return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

// Room left in a connection's buffer, all of it offered to the next read.
auto room(beast::flat_buffer& buffer) { return buffer.prepare(buffer.max_size() - buffer.size()); }

// Writes all of `bytes`: at once when the socket takes them, as it mostly does, else
// the rest by waiting. The socket is in non-blocking mode; a write made at once costs
// no trip through the event loop.
template <class Socket>
asio::awaitable<boost::system::error_code> write_all(Socket& socket, asio::const_buffer bytes) {
  boost::system::error_code error;
  const std::size_t written = socket.write_some(bytes, error);
  if (!error && written == bytes.size()) {
    co_return error;
  }
  if (error && error != asio::error::would_block) {
    co_return error;
  }
  auto [write_error, rest] = co_await asio::async_write(socket, bytes + written, use_tuple);
  co_return write_error;
}

// One client connection and its own connection to dockerd. Two sides run side by
// side for the connection's life: the client side reads each request's head, checks
// it and passes it on with its body; the engine side passes each answer back. They
// take turns as HTTP/1.1 does: the next head is read only once the answer before it
// has ended (what comes earlier is kept), and after 101 or an answer without a length
// each side copies its direction unread.
class Connection {
 public:
  Connection(tcp::socket client, GuardContext& context)
      : client_(std::move(client)),
        engine_(client_.get_executor()),
        request_sent_(client_.get_executor(), Clock::time_point::max()),
        answer_ended_(client_.get_executor(), Clock::time_point::max()),
        deadline_timer_(client_.get_executor(), Clock::time_point::max()),
        context_(context) {
    boost::system::error_code ignored;
    const auto peer = client_.remote_endpoint(ignored);
    peer_ = peer.address().to_string() + ":" + std::to_string(peer.port());
    // Answers are passed on in pieces: none may wait for the previous one's acknowledgement.
    client_.set_option(tcp::no_delay(true), ignored);
    client_.non_blocking(true, ignored);
  }

  asio::awaitable<void> serve() {
    co_await (client_side() && engine_side() && enforce_deadline());
    if (refusal_ && !answered_) {
      co_await refuse(*refusal_);
    } else if (gentle_) {
      co_await close_gently();
    } else {
      close();
    }
  }

  // The answer to a connection over the bound.
  asio::awaitable<void> refuse_connection() { co_await refuse(Reason::too_many_connections); }

 private:
  using Clock = std::chrono::steady_clock;

  // Where the current exchange stands.
  enum class Stage {
    idle,       // no request is with dockerd
    answering,  // a request has gone to dockerd; its answer is coming back
    raw,        // after 101 or an answer without a length: bytes go both ways unread
    ending,     // the connection ends once both sides have stopped
  };

  // Client side: each request, then what the client sends until the answer has ended.
  asio::awaitable<void> client_side() {
    for (bool first = true;; first = false) {
      RequestReader reader;
      const auto head = co_await read_head(reader, first);
      if (!head) {
        end(false);
        break;
      }
      if (head->state == RequestReader::HeadStep::State::refused) {
        end_with(head->reason);
        break;
      }
      method_ = head->head.method;
      target_ = head->head.target;
      if (const auto refused = check_request(head->head, context_.port)) {
        end_with(refused->reason);
        break;
      }
      if (!engine_.is_open()) {
        if (!co_await context_.engine.wait_ready(context_.limits.start_wait)) {
          end_with(Reason::engine_starting);
          break;
        }
        auto [connect_error] = co_await engine_.async_connect({context_.engine.socket()}, use_tuple);
        if (connect_error) {
          end_with(Reason::engine_unreachable);
          break;
        }
        boost::system::error_code ignored;
        engine_.non_blocking(true, ignored);
      }

      // The head as it was received.
      if (co_await write_all(engine_, asio::buffer(from_client_.data(), head->used))) {
        end_with(Reason::engine_unreachable);
        break;
      }
      from_client_.consume(head->used);
      // dockerd answers a short request within tens of microseconds.
      context_.spin.extend(answer_spin);
      head_request_ = reader.is_head_request();
      asks_upgrade_ = reader.asks_upgrade();
      request_keeps_alive_ = reader.keep_alive();
      answered_ = false;
      stage_ = Stage::answering;
      request_sent_.cancel();

      if (!co_await pass_body(reader) || !co_await await_turn()) {
        break;
      }
    }
    side_ended();
  }

  // The next request's head, read whole within the time limits; nothing when the
  // client closed, failed, or sent nothing before the time was up.
  asio::awaitable<std::optional<RequestReader::HeadStep>> read_head(RequestReader& reader, bool first) {
    bool begun = first || from_client_.size() > 0;
    limit_head(Clock::now() + (begun ? context_.limits.head_time : context_.limits.idle_time));
    for (;;) {
      auto step = reader.read_head(view(from_client_));
      if (step.state != RequestReader::HeadStep::State::need_more) {
        unlimit_head();
        co_return step;
      }
      if (!head_late_) {
        auto [read_error, got] = co_await client_.async_read_some(room(from_client_), use_tuple);
        from_client_.commit(got);
        if (read_error && !head_late_) {
          co_return std::nullopt;
        }
      }
      if (head_late_) {
        if (from_client_.size() == 0) {
          co_return std::nullopt;
        }
        step.state = RequestReader::HeadStep::State::refused;
        step.reason = Reason::slow_head;
        co_return step;
      }
      if (!begun) {
        begun = true;
        limit_head(Clock::now() + context_.limits.head_time);
      }
    }
  }

  // The body as its framing is read: false when the connection ends.
  asio::awaitable<bool> pass_body(RequestReader& reader) {
    while (!reader.body_done()) {
      const auto step = reader.read_body(view(from_client_));
      if (step.used > 0) {
        if (co_await write_all(engine_, asio::buffer(from_client_.data(), step.used))) {
          fail(Reason::bad_answer);
          co_return false;
        }
        from_client_.consume(step.used);
      }
      if (step.bad) {
        fail(Reason::bad_chunk);
        co_return false;
      }
      if (step.done) {
        break;
      }
      if (stage_ == Stage::ending) {
        co_return false;
      }
      const auto [read_error, got] = co_await read_client();
      if (stage_ == Stage::ending) {
        co_return false;
      }
      if (read_error && read_error != asio::error::operation_aborted) {
        // The client left in the middle of its body.
        fail(std::nullopt);
        co_return false;
      }
    }
    co_return true;
  }

  // After the body: what the client sends is kept until the answer has ended, and its
  // end passed on. True when the next head may be read.
  asio::awaitable<bool> await_turn() {
    for (;;) {
      if (stage_ == Stage::ending) {
        co_return false;
      }
      if (stage_ == Stage::raw) {
        co_await copy_raw(client_, engine_, from_client_, client_ended_);
        co_return false;
      }
      if (stage_ == Stage::idle && from_client_.size() > 0) {
        co_return true;
      }
      if (stage_ == Stage::answering && (client_ended_ || from_client_.size() == from_client_.max_size())) {
        co_await answer_ended_.async_wait(use_tuple);
        continue;
      }
      // When idle, the first read of the next head: the idle time limit applies.
      const auto [read_error, got] = co_await read_client();
      if (read_error == asio::error::operation_aborted) {
        if (head_late_ && stage_ == Stage::idle) {
          end(false);
          co_return false;
        }
        continue;
      }
      if (read_error == asio::error::eof) {
        client_ended_ = true;
        if (stage_ == Stage::idle) {
          end(false);
          co_return false;
        }
        // dockerd ends its answer once it sees the client gone; after an upgrade the
        // end belongs after the bytes kept here, with the stream.
        if (stage_ == Stage::answering && !asks_upgrade_) {
          boost::system::error_code ignored;
          engine_.shutdown(stream_protocol::socket::shutdown_send, ignored);
        }
        continue;
      }
      if (read_error) {
        fail(std::nullopt);
        co_return false;
      }
    }
  }

  // One read from the client into its buffer, which the engine side may cut short.
  asio::awaitable<std::tuple<boost::system::error_code, std::size_t>> read_client() {
    client_reading_ = true;
    auto [read_error, got] = co_await client_.async_read_some(room(from_client_), use_tuple);
    client_reading_ = false;
    from_client_.commit(got);
    co_return std::tuple{read_error, got};
  }

  // Engine side: each answer, as it comes.
  asio::awaitable<void> engine_side() {
    for (;;) {
      while (stage_ == Stage::idle) {
        co_await request_sent_.async_wait(use_tuple);
      }
      if (stage_ != Stage::answering) {
        break;
      }
      co_await pass_answer();
      if (stage_ != Stage::idle) {
        break;
      }
    }
    side_ended();
  }

  // The answer (after any 1xx), then what follows it: the next turn, a stream, or the end.
  asio::awaitable<void> pass_answer() {
    ResponseReader reader(head_request_);
    for (;;) {
      const auto step = reader.read(view(from_engine_));
      if (step.used > 0) {
        answered_ = true;
        if (co_await write_all(client_, asio::buffer(from_engine_.data(), step.used))) {
          fail(std::nullopt);
          co_return;
        }
        from_engine_.consume(step.used);
      }
      if (step.bad) {
        fail(Reason::bad_answer);
        co_return;
      }
      if (reader.head_done()) {
        if (reader.status() == 101 || reader.until_eof()) {
          stage_ = Stage::raw;
          wake_client_side();
          co_await copy_raw(engine_, client_, from_engine_, false);
          co_return;
        }
        if (reader.done()) {
          if (reader.status() / 100 == 1) {
            reader = ResponseReader(head_request_);
            continue;
          }
          if (!reader.keep_alive() || !request_keeps_alive_ || client_ended_) {
            stage_ = Stage::ending;
            gentle_ = true;
          } else {
            stage_ = Stage::idle;
            answered_ = false;
            // A client with more to ask sends its next request at once.
            context_.spin.extend(next_request_spin);
            if (from_client_.size() == 0) {
              limit_head(Clock::now() + context_.limits.idle_time);
            }
          }
          wake_client_side();
          co_return;
        }
      }
      if (stage_ == Stage::ending) {
        co_return;
      }
      auto [read_error, got] = co_await engine_.async_read_some(room(from_engine_), use_tuple);
      from_engine_.commit(got);
      if (read_error) {
        if (stage_ != Stage::ending) {
          fail(answered_ ? std::nullopt : std::optional{Reason::bad_answer});
        }
        co_return;
      }
    }
  }

  // The stage has moved on from answering: a client side waiting for it goes on. A read
  // of the client is cut short only when what it waits for is no longer the next head.
  void wake_client_side() {
    answer_ended_.cancel();
    if (client_reading_ && (stage_ != Stage::idle || from_client_.size() > 0)) {
      boost::system::error_code ignored;
      client_.cancel(ignored);
    }
  }

  // Copies one direction, what is already buffered first, until `from` ends; then
  // shuts down `to`'s sending side. A failure closes both.
  template <class From, class To>
  asio::awaitable<void> copy_raw(From& from, To& to, beast::flat_buffer& buffer, bool from_ended) {
    for (;;) {
      if (buffer.size() > 0) {
        if (co_await write_all(to, buffer.data())) {
          close();
          co_return;
        }
        buffer.consume(buffer.size());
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

  // The connection ends once both sides stop; `gentle`: after an answer, see close_gently.
  void end(bool gentle) {
    stage_ = Stage::ending;
    gentle_ = gentle;
    request_sent_.cancel();
  }

  // The request is refused before any of it reached dockerd.
  void end_with(Reason reason) {
    refusal_ = reason;
    end(true);
  }

  // A side failed: the other side's waits end too, and both sockets are dropped. The
  // client is told `reason` if no answer has begun.
  void fail(std::optional<Reason> reason) {
    if (stage_ == Stage::ending) {
      return;
    }
    refusal_ = reason;
    end(false);
    answer_ended_.cancel();
    boost::system::error_code ignored;
    engine_.close(ignored);
    client_.cancel(ignored);
  }

  void side_ended() {
    if (--sides_running_ == 0) {
      ended_ = true;
      deadline_timer_.cancel();
    }
  }

  // The head time limits, on one timer that is set anew only when it fires: a deadline
  // moved later, as each request moves it, costs no system call.
  void limit_head(Clock::time_point deadline) {
    deadline_ = deadline;
    head_late_ = false;
    if (deadline < deadline_timer_.expiry()) {
      deadline_timer_.expires_at(deadline);
    }
  }
  void unlimit_head() { deadline_ = Clock::time_point::max(); }

  asio::awaitable<void> enforce_deadline() {
    while (!ended_) {
      co_await deadline_timer_.async_wait(use_tuple);
      if (ended_) {
        break;
      }
      const auto now = Clock::now();
      if (now >= deadline_) {
        // Past the time: the read waiting for the head ends.
        head_late_ = true;
        deadline_ = Clock::time_point::max();
        boost::system::error_code ignored;
        client_.cancel(ignored);
      }
      if (deadline_timer_.expiry() <= now) {
        deadline_timer_.expires_at(deadline_);
      }
    }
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

  // The two sides' turns.
  Stage stage_ = Stage::idle;
  asio::steady_timer request_sent_;  // never expires: cancelled to wake the engine side
  asio::steady_timer answer_ended_;  // never expires: cancelled to wake the client side
  bool client_reading_ = false;
  int sides_running_ = 2;
  bool ended_ = false;

  // The current exchange.
  bool head_request_ = false;        // the answer has no body
  bool asks_upgrade_ = false;        // a stream may follow the answer's head
  bool request_keeps_alive_ = false;
  bool answered_ = false;            // a byte of the answer has gone to the client
  bool client_ended_ = false;        // the client shut down its sending side
  std::optional<Reason> refusal_;    // what the client is told if no answer has begun
  bool gentle_ = false;

  asio::steady_timer deadline_timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  bool head_late_ = false;  // the head time limit has passed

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
