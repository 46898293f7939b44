#pragma once

// Jobs on a thread of their own while a test draws frames, as the window's workers run them.

#include <chrono>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "support/app_fixture.hpp"

namespace zarured::test {

// Runs the fixture's jobs on a thread of their own while the test draws frames, as the
// window's workers do; finish() then waits for every job to end.
class JobThread {
 public:
  explicit JobThread(AppFixture& f)
      : f_(f), guard_(boost::asio::make_work_guard(f.jobs)), thread_([this] { f_.jobs.run(); }) {}
  JobThread(const JobThread&) = delete;
  JobThread& operator=(const JobThread&) = delete;
  ~JobThread() {
    if (thread_.joinable()) {
      f_.jobs.stop();
      thread_.join();
    }
  }

  // Whether every job ended within `limit` once nothing keeps the jobs running.
  bool finish(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    guard_.reset();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!f_.jobs.stopped() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool ended = f_.jobs.stopped();
    f_.jobs.stop();
    thread_.join();
    return ended;
  }

 private:
  AppFixture& f_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::thread thread_;
};

// Draws frames until `done` holds or `limit` passes; whether it held.
template <class Done>
bool frames_until(AppFixture& f, Done done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    f.frame();
    if (done()) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace zarured::test
