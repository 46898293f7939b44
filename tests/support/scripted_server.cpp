/*
 * Runs a small HTTP/1.1 server on a thread of its own that answers requests with replies prepared
 * by the test. The free functions build a reply as a list of raw byte pieces; for each request the
 * server takes a matching route's reply or else the next one queued, and writes its pieces in
 * turn. Accepting, reading and writing are coroutines on one io_context run by that single thread,
 * so the script state needs no lock. The request record and connection count are also read by test
 * threads, so a mutex guards them.
 */
#include "support/scripted_server.hpp"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace zarured::test {

namespace {

std::string reason_of(unsigned status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 500: return "Internal Server Error";
    default: return "Status";
  }
}

}  // namespace

std::string response_head(unsigned status, const std::vector<std::string>& headers) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) + "\r\n";
  for (const auto& header : headers) {
    head += header + "\r\n";
  }
  // The extra line break is the blank line that ends the head, so a body can be appended directly.
  return head + "\r\n";
}

ScriptedReply reply(unsigned status, const std::string& body, std::vector<std::string> headers) {
  // HTTP gives 204 and 304 no body, so they get no headers describing one.
  if (status != 204 && status != 304) {
    headers.emplace_back("Content-Type: application/json");
    headers.emplace_back("Content-Length: " + std::to_string(body.size()));
  }
  ScriptedReply out;
  out.pieces.push_back(response_head(status, headers) + body);
  return out;
}

ScriptedReply chunked_reply(unsigned status, const std::vector<std::string>& chunks,
                            std::chrono::milliseconds pause) {
  ScriptedReply result;
  result.pause = pause;
  result.pieces.push_back(
      response_head(status, {"Content-Type: application/json", "Transfer-Encoding: chunked"}));
  for (const auto& chunk : chunks) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    // The size is in hexadecimal: a chunk of 26 bytes starts with "1a". Chunks must not be empty,
    // since a size of 0 ends the body.
    result.pieces.push_back(size + chunk + "\r\n");
  }
  result.pieces.emplace_back("0\r\n\r\n");
  return result;
}

ScriptedReply open_stream(const std::vector<std::string>& chunks, std::chrono::milliseconds pause) {
  ScriptedReply result = chunked_reply(200, chunks, pause);
  // Drops the final zero-size chunk, so the client sees a body that has not ended.
  result.pieces.pop_back();
  return result;
}

class ScriptedServer::Impl {
 public:
  // Replies are used in the order in which requests arrive, over all connections.
  Impl(std::vector<ScriptedReply> replies, std::vector<ScriptedRoute> routes, const std::string& address,
       unsigned short port)
      : acceptor_(io_, {boost::asio::ip::make_address(address), port}),
        gate_(io_),
        replies_(std::move(replies)),
        routes_(std::move(routes)) {
    // The gate is a timer that never expires by itself; only cancelling it in open_gate() wakes
    // the waiters.
    gate_.expires_at(std::chrono::steady_clock::time_point::max());
    // Spawned before the thread starts, because run() returns at once when there is no work.
    boost::asio::co_spawn(io_, accept_loop(), boost::asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    // Suspended coroutines may wait forever, so stop() is needed to make run() return; joining
    // then ensures the thread no longer uses the members when they are destroyed.
    io_.stop();
    thread_.join();
  }

  [[nodiscard]] unsigned short port() const { return acceptor_.local_endpoint().port(); }
  [[nodiscard]] std::string address() const { return acceptor_.local_endpoint().address().to_string(); }

  // The raw bytes of each request received so far, in order of arrival.
  [[nodiscard]] std::vector<std::string> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }
  [[nodiscard]] std::size_t connections() const {
    const std::lock_guard lock(mutex_);
    return connections_;
  }
  // Blocks until `count` requests have arrived or `limit` has passed; whether they did.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // Counts all requests since the start, so it returns at once if enough have already arrived.
    return arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
  }
  // Lets replies waiting at their gate go on.
  void open_gate() {
    // Posted so that the flag and timer are touched on the io thread alone. The flag is set first:
    // woken waiters test it again, and replies that reach their gate later do not wait.
    boost::asio::post(io_, [this] {
      gate_open_ = true;
      gate_.cancel();
    });
  }

 private:
  using tcp = boost::asio::ip::tcp;
  // Errors come back as the first tuple element instead of being thrown.
  static constexpr auto use_tuple = boost::asio::as_tuple(boost::asio::use_awaitable);

  boost::asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor_.async_accept(use_tuple);
      if (ec) {
        co_return;
      }
      {
        const std::lock_guard lock(mutex_);
        ++connections_;
      }
      // Each connection has its own coroutine, so a silent or gated reply does not hold up the
      // others.
      boost::asio::co_spawn(io_, serve(std::move(socket)), boost::asio::detached);
    }
  }

  // Reads one request (head and Content-Length body); nothing when the client closed.
  static boost::asio::awaitable<std::optional<std::string>> read_request(tcp::socket& socket, std::string& buffer) {
    // The read may go past the blank line, so the buffer can already hold part of the body;
    // head_end is the length of the head alone.
    auto [ec, head_end] = co_await boost::asio::async_read_until(socket, boost::asio::dynamic_buffer(buffer),
                                                                 "\r\n\r\n", use_tuple);
    if (ec) {
      co_return std::nullopt;
    }
    std::string head = buffer.substr(0, head_end);
    std::string lower = head;
    // Header names are case-insensitive, so the search runs on a lower-case copy.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t length = 0;
    if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
      // 17 is the length of the searched text, line break included; stoul skips the space after
      // the colon and stops at the line end.
      length = std::stoul(lower.substr(at + 17));
    }
    // Reads just what is lacking: with a head of 100 bytes, a length of 20 and 110 bytes buffered,
    // 10 more.
    if (buffer.size() < head_end + length) {
      auto [body_error, n] = co_await boost::asio::async_read(
          socket, boost::asio::dynamic_buffer(buffer), boost::asio::transfer_exactly(head_end + length - buffer.size()),
          use_tuple);
      if (body_error) {
        co_return std::nullopt;
      }
    }
    std::string request = buffer.substr(0, head_end + length);
    // Bytes beyond this request stay in the buffer for the next call on the same connection.
    buffer.erase(0, head_end + length);
    co_return request;
  }

  boost::asio::awaitable<void> serve(tcp::socket socket) {
    std::string buffer;
    for (;;) {
      auto request = co_await read_request(socket, buffer);
      if (!request) {
        co_return;
      }
      ScriptedReply script = reply_for(*request);
      {
        const std::lock_guard lock(mutex_);
        requests_.push_back(std::move(*request));
      }
      // Tests are woken before anything is written, so they can wait for a request and then open
      // the gate its reply is held at.
      arrived_.notify_all();
      if (script.drop) {
        // Returning destroys the socket, which closes the connection without an answer.
        co_return;
      }
      if (script.silent) {
        // Keeps the coroutine, and with it the socket, alive without answering.
        boost::asio::steady_timer forever(io_, std::chrono::steady_clock::time_point::max());
        co_await forever.async_wait(use_tuple);
        co_return;
      }
      for (std::size_t i = 0; i < script.pieces.size(); ++i) {
        if (i > 0 && script.pause.count() > 0) {
          boost::asio::steady_timer timer(io_, script.pause);
          co_await timer.async_wait(use_tuple);
        }
        // With gate_before 1 on a chunked reply, the head goes out at once and the first chunk
        // waits for open_gate().
        while (script.gate_before == i && !gate_open_) {
          co_await gate_.async_wait(use_tuple);
        }
        auto [ec, n] = co_await boost::asio::async_write(socket, boost::asio::buffer(script.pieces[i]), use_tuple);
        if (ec) {
          co_return;
        }
      }
      if (script.close) {
        co_return;
      }
    }
  }

  // A route's reply can serve any number of requests and uses up none of the queue. With two
  // queued replies, the third request that matches no route gets the 500 and its connection is
  // closed.
  ScriptedReply reply_for(const std::string& request) {
    for (const auto& route : routes_) {
      if (request.starts_with(route.request_prefix)) {
        return route.reply;
      }
    }
    if (next_ < replies_.size()) {
      return replies_[next_++];
    }
    ScriptedReply out = reply(500, R"({"message":"no scripted reply left"})");
    out.close = true;
    return out;
  }

  // Declared first because the acceptor and the gate are constructed from it.
  boost::asio::io_context io_;
  tcp::acceptor acceptor_;
  boost::asio::steady_timer gate_;
  bool gate_open_ = false;  // io thread only
  std::vector<ScriptedReply> replies_;  // io thread only
  std::vector<ScriptedRoute> routes_;   // io thread only
  std::size_t next_ = 0;  // io thread only
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> requests_;  // guarded by mutex_
  std::size_t connections_ = 0;  // guarded by mutex_
  std::thread thread_;
};

// Port 0 lets the system choose a free port, which port() then reports.
ScriptedServer::ScriptedServer(std::vector<ScriptedReply> replies, std::vector<ScriptedRoute> routes)
    : impl_(std::make_unique<Impl>(std::move(replies), std::move(routes), "127.0.0.1", 0)) {}
ScriptedServer::ScriptedServer(std::vector<ScriptedReply> replies, const std::string& address, unsigned short port)
    : impl_(std::make_unique<Impl>(std::move(replies), std::vector<ScriptedRoute>{}, address, port)) {}
std::string ScriptedServer::authority() const { return impl_->address() + ":" + std::to_string(port()); }
// Defined here, where Impl is complete, so that it can be deleted.
ScriptedServer::~ScriptedServer() = default;
unsigned short ScriptedServer::port() const { return impl_->port(); }
std::vector<std::string> ScriptedServer::requests() const { return impl_->requests(); }
std::size_t ScriptedServer::connections() const { return impl_->connections(); }
bool ScriptedServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) {
  return impl_->wait_for_requests(count, limit);
}
void ScriptedServer::open_gate() { impl_->open_gate(); }

}  // namespace zarured::test
