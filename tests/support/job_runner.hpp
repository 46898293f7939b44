#pragma once

#include <exception>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include "app/message.hpp"
#include "support/docker_env.hpp"
#include "support/text.hpp"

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
  for (app::Message& message : rx.drain()) {
    out.push_back(std::move(message));
  }
  return out;
}

}  // namespace zarured::test
