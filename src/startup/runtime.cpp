#include "startup/runtime.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include <boost/asio/signal_set.hpp>

#include "jobs/job.hpp"

namespace zarured::startup {

namespace {

void wait_for_interrupt(std::unique_ptr<boost::asio::thread_pool> pool) {
  boost::asio::signal_set signals(pool->get_executor());
  boost::system::error_code ec;
  signals.add(SIGINT, ec);
  if (ec) {
    jobs::write_diagnostic("Failed to listen for CTRL-C: " + ec.message());
    // Jobs handed over from now on are dropped before they run; the executor stays
    // valid because the pool is kept until the process ends.
    pool->stop();
    static_cast<void>(pool.release());
    return;
  }
  std::promise<void> interrupted;
  signals.async_wait([&interrupted](const boost::system::error_code& error, int) {
    if (!error) {
      interrupted.set_value();
    }
  });
  interrupted.get_future().wait();
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace

Runtime::Runtime(std::unique_ptr<boost::asio::thread_pool> pool) : pool_(std::move(pool)) {}

Runtime Runtime::create() {
  const unsigned cores = std::thread::hardware_concurrency();
  return Runtime(std::make_unique<boost::asio::thread_pool>(cores == 0 ? 1 : cores));
}

jobs::Executor Runtime::executor() const { return pool_->get_executor(); }

void Runtime::start_interrupt_thread(Runtime runtime) {
  std::thread(wait_for_interrupt, std::move(runtime.pool_)).detach();
}

}  // namespace zarured::startup
