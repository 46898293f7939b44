#pragma once

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include "app/message.hpp"
#include "support/docker_env.hpp"

namespace zarured::test {

// Runs everything queued on `io` to its end and makes it ready for more.
inline void run_all(boost::asio::io_context& io) {
  io.run();
  io.restart();
}

// Runs `task` on `io` until it is done and returns its result (or throws its failure).
template <class T>
T run_on(boost::asio::io_context& io, boost::asio::awaitable<T> task) {
  auto result = boost::asio::co_spawn(io, std::move(task), boost::asio::use_future);
  run_all(io);
  return result.get();
}

// Every message waiting on `rx`, oldest first.
[[nodiscard]] inline std::vector<app::Message> received(app::MessageReceiver& rx) {
  std::vector<app::Message> out;
  for (;;) {
    auto next = rx.try_recv();
    auto* message = std::get_if<app::Message>(&next);
    if (message == nullptr) {
      return out;
    }
    out.push_back(std::move(*message));
  }
}

// Lines of `text`, each without its line feed.
[[nodiscard]] inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace zarured::test
