#pragma once

// A client that sends exactly the bytes it is given and reads answers with Beast, for
// the guard's peer tests; every read waits a bounded time.

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>

namespace zarured::guard::test {

using namespace std::chrono_literals;

struct Answer {
  unsigned status = 0;  // 0: no answer (see error)
  std::map<std::string, std::string> fields;  // names in lower case; repeated ones joined by ", "
  std::string body;
  std::string error;
};

class RawClient {
 public:
  // Connects to 127.0.0.1:port; each read then waits `wait` at most.
  explicit RawClient(std::uint16_t port, std::chrono::milliseconds wait = 30s) : socket_(io_) {
    socket_.connect({boost::asio::ip::address_v4::loopback(), port});
    const timeval limit{static_cast<time_t>(wait.count() / 1000), static_cast<suseconds_t>(wait.count() % 1000 * 1000)};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  }

  void send(std::string_view bytes) { boost::asio::write(socket_, boost::asio::buffer(bytes)); }

  // Reads one answer; `to_head`: the request was HEAD, so the answer has no body.
  Answer read_answer(bool to_head = false) {
    namespace http = boost::beast::http;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    parser.skip(to_head);
    boost::beast::error_code ec;
    http::read(socket_, buffer_, parser, ec);
    Answer answer;
    if (ec) {
      answer.error = ec.message();
      return answer;
    }
    const auto& message = parser.get();
    answer.status = message.result_int();
    for (const auto& field : message) {
      std::string name(field.name_string());
      for (auto& c : name) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
      auto& value = answer.fields[name];
      value += (value.empty() ? "" : ", ") + std::string(field.value());
    }
    answer.body = message.body();
    return answer;
  }

  // Whether the peer has closed the connection, with nothing more to read, within the wait.
  bool closed_by_peer() {
    if (buffer_.size() > 0) {
      return false;
    }
    char byte = 0;
    boost::beast::error_code ec;
    const std::size_t got = socket_.read_some(boost::asio::buffer(&byte, 1), ec);
    return got == 0 && (ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset);
  }

  // Everything until the peer closes (or the wait ends).
  std::string read_to_end() {
    std::string all(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    buffer_.clear();
    char chunk[4096];
    for (;;) {
      boost::beast::error_code ec;
      const std::size_t got = socket_.read_some(boost::asio::buffer(chunk), ec);
      all.append(chunk, got);
      if (ec) {
        return all;
      }
    }
  }

  // The next `count` bytes after what was read, or fewer if the peer closes or the wait ends.
  std::string read_exactly(std::size_t count) {
    std::string all(static_cast<const char*>(buffer_.data().data()), std::min(count, buffer_.size()));
    buffer_.consume(all.size());
    while (all.size() < count) {
      char chunk[4096];
      boost::beast::error_code ec;
      const std::size_t got = socket_.read_some(boost::asio::buffer(chunk, std::min(sizeof chunk, count - all.size())), ec);
      all.append(chunk, got);
      if (ec) {
        break;
      }
    }
    return all;
  }

  boost::asio::ip::tcp::socket& socket() { return socket_; }

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket socket_;
  boost::beast::flat_buffer buffer_;
};

// One request on a connection of its own.
inline Answer round_trip(std::uint16_t port, std::string_view request) {
  RawClient client(port);
  client.send(request);
  return client.read_answer();
}

}  // namespace zarured::guard::test
