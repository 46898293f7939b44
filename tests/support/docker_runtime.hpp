#pragma once

#include <future>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "wire/docker_client.hpp"

namespace zarured::test {

// Runs client operations as the program's jobs run: each on a strand of its own
// on a shared thread pool. Declare it before any client, so that the clients' idle
// connections are gone before the pool.
class JobRuntime {
 public:
  // Starts `work`; its result is waited for through the future.
  template <class T>
  [[nodiscard]] std::future<T> start(boost::asio::awaitable<T> work) {
    const boost::asio::any_io_executor executor = pool_.get_executor();
    return boost::asio::co_spawn(boost::asio::make_strand(executor), std::move(work), boost::asio::use_future);
  }
  // Runs `work` to its end; rethrows what it throws.
  template <class T>
  T run(boost::asio::awaitable<T> work) {
    return start(std::move(work)).get();
  }
  // The same on a given executor (a strand shared by several steps, as a job's steps share one).
  template <class T>
  [[nodiscard]] std::future<T> start_on(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> work) {
    return boost::asio::co_spawn(executor, std::move(work), boost::asio::use_future);
  }
  template <class T>
  T run_on(const boost::asio::any_io_executor& executor, boost::asio::awaitable<T> work) {
    return start_on(executor, std::move(work)).get();
  }
  [[nodiscard]] boost::asio::any_io_executor executor() { return pool_.get_executor(); }

 private:
  boost::asio::thread_pool pool_{2};
};

// What the failure of `work` is; fails the test when it does not fail.
template <class T>
wire::DockerError failure_of(JobRuntime& runtime, boost::asio::awaitable<T> work) {
  try {
    runtime.run(std::move(work));
  } catch (const wire::DockerError& e) {
    return e;
  }
  ADD_FAILURE() << "the request did not fail";
  return wire::DockerError(wire::DockerError::Kind::Decode, "no failure");
}

inline wire::CreateImageOptions nextcloud_latest() {
  return wire::CreateImageOptions{.fromImage = "nextcloud", .fromSrc = "", .repo = "", .tag = "latest", .platform = ""};
}

// Every item of a pull, to the end of its stream.
inline boost::asio::awaitable<std::vector<wire::PullItem>> pull_all(wire::DockerClient client,
                                                                     wire::CreateImageOptions options) {
  wire::ImagePull pull = co_await client.create_image(std::move(options));
  std::vector<wire::PullItem> items;
  while (auto item = co_await pull.next()) {
    items.push_back(std::move(*item));
  }
  co_return items;
}

}  // namespace zarured::test
