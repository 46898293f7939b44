#pragma once

#include <exception>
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
#include "app/result_callback.hpp"
#include "jobs/docker_jobs.hpp"
#include "support/docker_env.hpp"
#include "support/text.hpp"
#include "ui/context.hpp"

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

// Runs one pull job (jobs::do_req) against the daemon at `address` on `io` to its end, its
// result callback built as the Store page builds it on `channel` and `ui`; returns the
// (current, total) pairs waiting on the channel then.
inline std::vector<app::DownloadProgress> pull_and_collect(boost::asio::io_context& io, const std::string& address,
                                                           app::Channel<app::Message>& channel,
                                                           const ui::ContextRef& ui) {
  {
    auto docker = wire::DockerClient::for_address(address);
    jobs::start(io.get_executor(), jobs::do_req(docker, app::result_callback<jobs::Progress>(
                                                            channel.tx, ui, [](jobs::Progress sums) {
                                                              return app::DownloadProgress{sums.current, sums.total};
                                                            })));
    run_all(io);
  }
  std::vector<app::DownloadProgress> pairs;
  for (app::Message& message : received(channel.rx)) {
    pairs.push_back(std::get<app::DownloadProgress>(message));
  }
  return pairs;
}

}  // namespace zarured::test
