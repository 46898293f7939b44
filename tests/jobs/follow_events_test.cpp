// The event stream that keeps a list true (jobs::follow_events), against a scripted daemon, with
// refreshes that only note when they ran.

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "jobs/docker_jobs.hpp"
#include "support/capture.hpp"
#include "support/docker_env.hpp"
#include "support/docker_runtime.hpp"
#include "support/scripted_server.hpp"

namespace zarured::jobs {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::ScriptedReply;
using test::ScriptedRoute;
using test::ScriptedServer;

const std::string events_request = "GET /v1.40/events?";

std::string event_line(const std::string& action) {
  return R"({"Type":"container","Action":")" + action + R"(","Actor":{"ID":"c1"}})" "\n";
}

std::string events_of(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += event_line(i % 2 == 0 ? "create" : "start");
  }
  return out;
}

// The refreshes follow_events starts: when each began and whether two ran at once. Each takes
// `takes` to end, as a list request takes its time.
class Refreshes {
 public:
  explicit Refreshes(std::chrono::milliseconds takes = 0ms) : takes_(takes) {}

  std::function<Job()> job() {
    return [this] { return run(); };
  }

  // Waits until `count` refreshes have begun; whether they did within `limit`.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return starts_.size() >= count; });
  }
  std::vector<Clock::time_point> starts() {
    const std::lock_guard lock(mutex_);
    return starts_;
  }
  std::vector<Clock::time_point> ends() {
    const std::lock_guard lock(mutex_);
    return ends_;
  }
  bool overlapped() {
    const std::lock_guard lock(mutex_);
    return overlapped_;
  }

 private:
  Job run() {
    {
      const std::lock_guard lock(mutex_);
      starts_.push_back(Clock::now());
      overlapped_ = overlapped_ || running_ > 0;
      ++running_;
    }
    changed_.notify_all();
    if (takes_ > 0ms) {
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, takes_);
      co_await timer.async_wait(boost::asio::use_awaitable);
    }
    const std::lock_guard lock(mutex_);
    ends_.push_back(Clock::now());
    --running_;
  }

  std::chrono::milliseconds takes_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> starts_;  // guarded by mutex_
  std::vector<Clock::time_point> ends_;    // guarded by mutex_
  int running_ = 0;                        // guarded by mutex_
  bool overlapped_ = false;                // guarded by mutex_
};

// follow_events on a strand of its own, as jobs::start runs it; the future tells its end.
std::future<void> follow(test::JobRuntime& runtime, const std::string& address, const StopSource& stop,
                         Refreshes& refreshes) {
  return runtime.start_on(boost::asio::make_strand(runtime.executor()),
                          follow_events(wire::DockerClient::for_address(address), stop, refreshes.job()));
}

TEST(FollowEvents, RefreshesOnceOpenThenAfterEventsNeverTwoAtOnceNorCloserThanTheGap) {
  test::JobRuntime runtime;
  // A burst of forty events in one piece, then after a while one more; the stream stays open.
  ScriptedReply stream = test::open_stream({events_of(40), event_line("die")}, 700ms);
  stream.gate_before = 1;
  ScriptedServer server({}, {ScriptedRoute{events_request, stream}});
  Refreshes refreshes(100ms);
  StopSource stop;
  auto done = follow(runtime, server.address(), stop, refreshes);

  // Once the stream is open: what happened before it is in that list.
  ASSERT_TRUE(refreshes.wait_for(1));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_TRUE(requests[0].starts_with(events_request)) << requests[0];

  server.open_gate();
  ASSERT_TRUE(refreshes.wait_for(3));
  // Time for any refresh too many to show.
  std::this_thread::sleep_for(600ms);
  const auto starts = refreshes.starts();
  // The forty events of the burst are covered by one refresh (two when they arrive in two
  // reads, the second within the first refresh), the late event by one more.
  EXPECT_GE(starts.size(), 3U);
  EXPECT_LE(starts.size(), 4U);
  // Noted by the refreshes themselves, a little after the job starts them: a few milliseconds of slack.
  for (std::size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(starts[i] - starts[i - 1], refresh_gap - 5ms) << "refresh " << i;
  }
  EXPECT_FALSE(refreshes.overlapped());

  stop.stop();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  done.get();
  EXPECT_EQ(server.requests().size(), 1U);
}

TEST(FollowEvents, EventsDuringARefreshBringOneMoreAfterIt) {
  test::JobRuntime runtime;
  // Three events 50 ms apart, all while the refresh that the first starts is running.
  ScriptedReply stream = test::open_stream({event_line("create"), event_line("start"), event_line("stop")}, 50ms);
  stream.gate_before = 1;
  ScriptedServer server({}, {ScriptedRoute{events_request, stream}});
  Refreshes refreshes(400ms);
  StopSource stop;
  auto done = follow(runtime, server.address(), stop, refreshes);
  ASSERT_TRUE(refreshes.wait_for(1));
  // After the first refresh has ended.
  std::this_thread::sleep_for(600ms);
  server.open_gate();
  ASSERT_TRUE(refreshes.wait_for(3));
  std::this_thread::sleep_for(900ms);
  const auto starts = refreshes.starts();
  const auto ends = refreshes.ends();
  ASSERT_EQ(starts.size(), 3U);
  ASSERT_GE(ends.size(), 2U);
  EXPECT_GE(starts[2], ends[1]);
  EXPECT_FALSE(refreshes.overlapped());
  stop.stop();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
}

TEST(FollowEvents, StopEndsItWhateverItWaitsFor) {
  test::JobRuntime runtime;
  struct Case {
    const char* what;
    std::chrono::milliseconds refresh_takes;
    std::chrono::milliseconds stop_after;
  };
  const Case cases[] = {
      {"waiting for an event", 0ms, 300ms},
      {"during a refresh", 1000ms, 200ms},
      {"stopped before it began", 0ms, 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server({}, {ScriptedRoute{events_request, test::open_stream({})}});
    Refreshes refreshes(c.refresh_takes);
    StopSource stop;
    if (c.stop_after == 0ms) {
      stop.stop();
    }
    zarured::test::Capture captured_err(zarured::test::Stream::Err);
    auto done = follow(runtime, server.address(), stop, refreshes);
    if (c.stop_after > 0ms) {
      ASSERT_TRUE(refreshes.wait_for(1));
      std::this_thread::sleep_for(c.stop_after);
      stop.stop();
    }
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    done.get();
    EXPECT_EQ(captured_err.take(), "");
    EXPECT_LE(refreshes.starts().size(), 1U);
  }
}

TEST(FollowEvents, AStreamThatCannotOpenOrBreaksEndsItWithoutAWord) {
  test::JobRuntime runtime;
  ScriptedReply broken = test::open_stream({event_line("create")});
  broken.close = true;
  ScriptedReply ended = test::chunked_reply(200, {event_line("create")});
  ScriptedReply not_events = test::open_stream({"<html>\n"});
  struct Case {
    const char* what;
    std::optional<ScriptedReply> reply;  // none: nothing listens
    std::size_t least_refreshes;
    std::size_t most_refreshes;  // the event just before the end may or may not be taken up
  };
  const Case cases[] = {
      {"nothing listens", std::nullopt, 0, 0},
      {"an error status", test::reply(500, R"({"message":"events down"})"), 0, 0},
      {"a stream that breaks", broken, 1, 2},
      {"a stream that ends", ended, 1, 2},
      {"a stream of no events", not_events, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<ScriptedServer> server;
    std::string address = test::closed_docker_host();
    if (c.reply) {
      server.emplace(std::vector<ScriptedReply>{}, std::vector<ScriptedRoute>{{events_request, *c.reply}});
      address = server->address();
    }
    Refreshes refreshes;
    StopSource stop;
    zarured::test::Capture captured_err(zarured::test::Stream::Err);
    auto done = follow(runtime, address, stop, refreshes);
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    done.get();
    EXPECT_EQ(captured_err.take(), "");
    EXPECT_GE(refreshes.starts().size(), c.least_refreshes);
    EXPECT_LE(refreshes.starts().size(), c.most_refreshes);
  }
}

TEST(FollowEvents, ARefreshThatFailsEndsItWithThatFailure) {
  test::JobRuntime runtime;
  ScriptedServer server({}, {ScriptedRoute{events_request, test::open_stream({})}});
  StopSource stop;
  int calls = 0;
  auto failing = [&calls]() -> Job {
    ++calls;
    throw JobFailure("Failed to send: the window has closed");
    co_return;
  };
  auto done = runtime.start_on(boost::asio::make_strand(runtime.executor()),
                               follow_events(wire::DockerClient::for_address(server.address()), stop, failing));
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_THROW(done.get(), JobFailure);
  EXPECT_EQ(calls, 1);
}

TEST(StopSource, RunsItsActionOnceOnTheStoppingThreadAndAtOnceWhenLate) {
  StopSource stop;
  StopSource copy = stop;
  int runs = 0;
  stop.on_stop([&runs] { ++runs; });
  EXPECT_FALSE(copy.stopped());
  copy.stop();
  copy.stop();
  EXPECT_TRUE(stop.stopped());
  EXPECT_EQ(runs, 1);
  // Set after the stop: runs at once.
  stop.on_stop([&runs] { runs += 10; });
  EXPECT_EQ(runs, 11);
  // Cleared before the stop: nothing runs.
  StopSource other;
  other.on_stop([&runs] { runs += 100; });
  other.on_stop({});
  other.stop();
  EXPECT_EQ(runs, 11);
}

}  // namespace
}  // namespace zarured::jobs
