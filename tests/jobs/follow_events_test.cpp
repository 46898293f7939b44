// The event stream that keeps a list true (jobs::follow_events), against a scripted daemon, with
// refreshes that only note when they ran.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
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

// A clock of the test's own: its time moves only when the test moves it, and a wait for a
// time ends once the test has moved it that far.
class ManualClock final : public RefreshClock {
 public:
  Clock::time_point now() override {
    const std::lock_guard lock(mutex_);
    return now_;
  }

  boost::asio::awaitable<void> wait_until(Clock::time_point when) override {
    auto timer =
        std::make_shared<boost::asio::steady_timer>(co_await boost::asio::this_coro::executor, Clock::time_point::max());
    {
      const std::lock_guard lock(mutex_);
      if (when <= now_) {
        co_return;
      }
      waits_.push_back(Wait{when, timer});
    }
    changed_.notify_all();
    co_await timer->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }

  // Moves the time on by `by`; the waits it reaches end.
  void advance(Clock::duration by) {
    const std::lock_guard lock(mutex_);
    now_ += by;
    std::erase_if(waits_, [this](const Wait& wait) {
      if (wait.when > now_) {
        return false;
      }
      // On the waiting job's strand, after its wait has begun.
      boost::asio::post(wait.timer->get_executor(), [timer = wait.timer] { timer->cancel(); });
      return true;
    });
  }

  // Blocks until a job waits; the time it waits for, or nothing after `limit`.
  std::optional<Clock::time_point> waited_for(std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, limit, [this] { return !waits_.empty(); })) {
      return std::nullopt;
    }
    return waits_.front().when;
  }

 private:
  struct Wait {
    Clock::time_point when;
    std::shared_ptr<boost::asio::steady_timer> timer;
  };
  std::mutex mutex_;
  std::condition_variable changed_;
  Clock::time_point now_{std::chrono::hours(1)};  // guarded by mutex_
  std::vector<Wait> waits_;                      // guarded by mutex_
};

// The refreshes follow_events starts: when each began and ended by `clock`, and whether two
// ran at once. A refresh may be held until the test lets it end, as a list request takes
// its time.
class Refreshes {
 public:
  explicit Refreshes(std::shared_ptr<RefreshClock> clock = steady_refresh_clock()) : clock_(std::move(clock)) {}
  Refreshes(const Refreshes&) = delete;
  Refreshes& operator=(const Refreshes&) = delete;
  ~Refreshes() { release(); }

  std::function<Job()> job() {
    return [this] { return run(); };
  }

  // The next refresh to begin runs until release().
  void hold_next() {
    const std::lock_guard lock(mutex_);
    hold_next_ = true;
  }
  void release() {
    const std::lock_guard lock(mutex_);
    if (held_) {
      boost::asio::post(held_->get_executor(), [timer = held_] { timer->cancel(); });
      held_.reset();
    }
  }

  // Waits until `count` refreshes have begun; whether they did within `limit`.
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return starts_.size() >= count; });
  }
  // Waits until `count` refreshes have ended; whether they did within `limit`.
  bool wait_for_ended(std::size_t count, std::chrono::milliseconds limit = 10s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ends_.size() >= count; });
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
    auto held = std::make_shared<boost::asio::steady_timer>(co_await boost::asio::this_coro::executor,
                                                            Clock::time_point::max());
    bool hold = false;
    {
      const std::lock_guard lock(mutex_);
      starts_.push_back(clock_->now());
      overlapped_ = overlapped_ || running_ > 0;
      ++running_;
      hold = std::exchange(hold_next_, false);
      if (hold) {
        held_ = held;
      }
    }
    changed_.notify_all();
    if (hold) {
      co_await held->async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
    {
      const std::lock_guard lock(mutex_);
      ends_.push_back(clock_->now());
      --running_;
    }
    changed_.notify_all();
  }

  std::shared_ptr<RefreshClock> clock_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Clock::time_point> starts_;                // guarded by mutex_
  std::vector<Clock::time_point> ends_;                  // guarded by mutex_
  int running_ = 0;                                      // guarded by mutex_
  bool overlapped_ = false;                              // guarded by mutex_
  bool hold_next_ = false;                               // guarded by mutex_
  std::shared_ptr<boost::asio::steady_timer> held_;      // guarded by mutex_
};

// follow_events on a strand of its own, as jobs::start runs it; the future tells its end.
std::future<void> follow(test::JobRuntime& runtime, const std::string& address, const StopSource& stop,
                         Refreshes& refreshes, std::shared_ptr<RefreshClock> clock = steady_refresh_clock()) {
  return runtime.start_on(boost::asio::make_strand(runtime.executor()),
                          follow_events(wire::DockerClient::for_address(address), stop, refreshes.job(), std::move(clock)));
}

TEST(FollowEvents, RefreshesOnceOpenThenAfterEventsNeverTwoAtOnceNorCloserThanTheGap) {
  test::JobRuntime runtime;
  // A burst of twenty events right after the head, then, at the gate, one more; the stream
  // stays open. The burst is short enough to reach the job in one read (the client reads up
  // to 512 bytes at a time), as a burst does, so that what the job has taken in is certain
  // when the test moves the clock.
  std::string burst;
  for (int i = 0; i < 20; ++i) {
    burst += R"({"Action":"die"})" "\n";
  }
  ScriptedReply stream = test::open_stream({burst, event_line("die")});
  stream.gate_before = 2;
  ScriptedServer server({}, {ScriptedRoute{events_request, stream}});
  const auto clock = std::make_shared<ManualClock>();
  const Clock::time_point opened = clock->now();
  Refreshes refreshes(clock);
  StopSource stop;
  auto done = follow(runtime, server.address(), stop, refreshes, clock);

  // Once the stream is open: what happened before it is in that list.
  ASSERT_TRUE(refreshes.wait_for(1));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_TRUE(requests[0].starts_with(events_request)) << requests[0];

  // The burst comes while the first refresh is not a gap old: the next one waits for the gap,
  // and covers all twenty.
  EXPECT_EQ(clock->waited_for(), opened + refresh_gap);
  clock->advance(refresh_gap);
  ASSERT_TRUE(refreshes.wait_for(2));
  // The late event, after a quiet spell (of the steady clock): one more, again a gap after the
  // one before.
  std::this_thread::sleep_for(refresh_gap + 100ms);
  server.open_gate();
  EXPECT_EQ(clock->waited_for(), opened + 2 * refresh_gap);
  clock->advance(refresh_gap);
  ASSERT_TRUE(refreshes.wait_for(3));

  stop.stop();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  done.get();
  EXPECT_EQ(refreshes.starts(),
            (std::vector<Clock::time_point>{opened, opened + refresh_gap, opened + 2 * refresh_gap}));
  EXPECT_FALSE(refreshes.overlapped());
  EXPECT_EQ(server.requests().size(), 1U);
}

TEST(FollowEvents, EventsDuringARefreshBringOneMoreAfterIt) {
  test::JobRuntime runtime;
  // One event right after the head; at the gate two more, in one piece.
  ScriptedReply stream = test::open_stream({event_line("create"), event_line("start") + event_line("stop")});
  stream.gate_before = 2;
  ScriptedServer server({}, {ScriptedRoute{events_request, stream}});
  const auto clock = std::make_shared<ManualClock>();
  const Clock::time_point opened = clock->now();
  Refreshes refreshes(clock);
  StopSource stop;
  auto done = follow(runtime, server.address(), stop, refreshes, clock);
  ASSERT_TRUE(refreshes.wait_for(1));
  EXPECT_EQ(clock->waited_for(), opened + refresh_gap);

  // The second refresh runs until the test ends it; the two events come meanwhile.
  refreshes.hold_next();
  clock->advance(refresh_gap);
  ASSERT_TRUE(refreshes.wait_for(2));
  server.open_gate();
  // Time for the events to be read while the refresh runs (should they come later, the
  // outcome is the same: one more refresh, after this one).
  std::this_thread::sleep_for(100ms);
  // The refresh takes that long: the next one waits as long as gap_after says.
  clock->advance(gap_after(refresh_gap));
  refreshes.release();
  ASSERT_TRUE(refreshes.wait_for(3));

  stop.stop();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  const auto starts = refreshes.starts();
  const auto ends = refreshes.ends();
  ASSERT_EQ(starts.size(), 3U);
  ASSERT_GE(ends.size(), 2U);
  EXPECT_GE(starts[2], ends[1]);
  EXPECT_FALSE(refreshes.overlapped());
}

TEST(FollowEvents, WhileEventsKeepComingTheGapDoublesUpToItsBound) {
  test::JobRuntime runtime;
  // Events 10 ms apart for some seconds: never a quiet spell of a gap.
  ScriptedReply stream = test::open_stream(std::vector<std::string>(400, event_line("tag")), 10ms);
  ScriptedServer server({}, {ScriptedRoute{events_request, stream}});
  const auto clock = std::make_shared<ManualClock>();
  Clock::time_point at = clock->now();
  Refreshes refreshes(clock);
  StopSource stop;
  auto done = follow(runtime, server.address(), stop, refreshes, clock);
  ASSERT_TRUE(refreshes.wait_for(1));
  const std::chrono::milliseconds gaps[] = {refresh_gap, 2 * refresh_gap, 4 * refresh_gap, longest_refresh_gap,
                                            longest_refresh_gap};
  for (std::size_t i = 0; i < std::size(gaps); ++i) {
    at += gaps[i];
    EXPECT_EQ(clock->waited_for(), at) << "gap " << i;
    clock->advance(gaps[i]);
    ASSERT_TRUE(refreshes.wait_for(i + 2));
  }
  stop.stop();
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
}

TEST(FollowEvents, TheGapGrowsWithWhatTheLastRefreshCostUpToItsBound) {
  const struct {
    Clock::duration cost;
    Clock::duration gap;
  } cases[] = {
      {0ms, refresh_gap},
      {10ms, refresh_gap},
      {20ms, 400ms},
      {50ms, 1000ms},
      {75ms, longest_refresh_gap},
      {10s, longest_refresh_gap},
      {Clock::duration::max(), longest_refresh_gap},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gap_after(c.cost), c.gap) << std::chrono::duration_cast<std::chrono::milliseconds>(c.cost).count();
  }
  // A refresh that costs a twentieth of its gap or less keeps the window under 5 % of a core;
  // the longest gap leaves room for a change to show within two seconds.
  EXPECT_EQ(refresh_cost_factor, 20);
  EXPECT_LE(longest_refresh_gap, 1500ms);
}

TEST(FollowEvents, StopEndsItWhateverItWaitsFor) {
  test::JobRuntime runtime;
  enum class When { WaitingForAnEvent, DuringARefresh, BeforeItBegan };
  struct Case {
    const char* what;
    When when;
  };
  const Case cases[] = {
      {"waiting for an event", When::WaitingForAnEvent},
      {"during a refresh", When::DuringARefresh},
      {"stopped before it began", When::BeforeItBegan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedServer server({}, {ScriptedRoute{events_request, test::open_stream({})}});
    Refreshes refreshes;
    StopSource stop;
    if (c.when == When::BeforeItBegan) {
      stop.stop();
    }
    if (c.when == When::DuringARefresh) {
      refreshes.hold_next();
    }
    zarured::test::Capture captured_err(zarured::test::Stream::Err);
    auto done = follow(runtime, server.address(), stop, refreshes);
    if (c.when == When::WaitingForAnEvent) {
      // The job goes on to wait for an event as soon as its refresh has ended, before it
      // can take the stop.
      ASSERT_TRUE(refreshes.wait_for_ended(1));
      stop.stop();
    }
    if (c.when == When::DuringARefresh) {
      ASSERT_TRUE(refreshes.wait_for(1));
      stop.stop();
    }
    if (c.when == When::DuringARefresh) {
      // The stream is closed at once; the job ends once the refresh it runs has.
      EXPECT_EQ(done.wait_for(50ms), std::future_status::timeout);
      refreshes.release();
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
