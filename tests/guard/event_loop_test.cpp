// The guard's loop looks for events without sleeping only while its window is open:
// once it has closed, the loop sleeps, and an idle guard uses no processor time.

#include <chrono>
#include <ctime>
#include <functional>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "guard/event_loop.hpp"

namespace zarured::guard {
namespace {

using namespace std::chrono_literals;

std::chrono::nanoseconds thread_cpu() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

TEST(EventLoop, SleepsOnceTheWindowHasClosed) {
  boost::asio::io_context io(1);
  SpinWindow window;
  window.extend(5ms);
  // The only event, long after the window: the wait for it is a sleep.
  constexpr auto idle = 400ms;
  boost::asio::steady_timer timer(io, idle);
  bool fired = false;
  timer.async_wait([&](boost::system::error_code) { fired = true; });
  const auto cpu_before = thread_cpu();
  const auto start = std::chrono::steady_clock::now();
  run_event_loop(io, window);
  EXPECT_TRUE(fired);
  EXPECT_GE(std::chrono::steady_clock::now() - start, idle);
  // The window's 5 ms of looking and the loop's own steps; a loop that kept looking would use ~400 ms.
  EXPECT_LT(thread_cpu() - cpu_before, 50ms);
}

TEST(EventLoop, RunsEveryHandlerWhileOpenAndEndsWhenStopped) {
  boost::asio::io_context io(1);
  SpinWindow window;
  // Work that keeps the window open and the loop busy, then stops it: as the guard's signal handler does.
  constexpr int steps = 1000;
  int done = 0;
  boost::asio::steady_timer never(io, 1h);
  never.async_wait([](boost::system::error_code) {});
  std::function<void()> step = [&] {
    window.extend(10ms);
    if (++done < steps) {
      boost::asio::post(io, step);
    } else {
      io.stop();
    }
  };
  boost::asio::post(io, step);
  run_event_loop(io, window);
  EXPECT_EQ(done, steps);
  EXPECT_TRUE(io.stopped());
}

}  // namespace
}  // namespace zarured::guard
