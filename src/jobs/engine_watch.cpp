#include "jobs/engine_watch.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zarured::jobs {

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;

// Waits `delay`, or less when `stop` comes first (the stop comes from the UI thread: the timer
// is cancelled on the job's strand).
asio::awaitable<void> wait_or_stop(StopSource& stop, Clock::duration delay) {
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto timer = std::make_shared<asio::steady_timer>(executor, delay);
  const StopOnStrand cancelled_on_stop(stop, executor, timer, [](asio::steady_timer& alive) { alive.cancel(); });
  co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
}

// Asks the engine what it is: its version when it answers its ping.
asio::awaitable<EngineState> ask(const wire::DockerClient& docker) {
  try {
    const wire::PingAnswer answer = co_await docker.ping();
    if (const auto* starting = std::get_if<wire::EngineStarting>(&answer)) {
      co_return *starting;
    }
    wire::SystemVersion version = co_await docker.version();
    co_return version;
  } catch (const wire::DockerError& e) {
    co_return EngineUnreachable{e.cause()};
  }
}

bool same(const EngineState& a, const EngineState& b) {
  if (a.index() != b.index()) {
    return false;
  }
  if (const auto* version = std::get_if<wire::SystemVersion>(&a)) {
    const auto& other = std::get<wire::SystemVersion>(b);
    return version->Version == other.Version && version->ApiVersion == other.ApiVersion;
  }
  if (const auto* starting = std::get_if<wire::EngineStarting>(&a)) {
    return starting->message == std::get<wire::EngineStarting>(b).message;
  }
  return std::get<EngineUnreachable>(a) == std::get<EngineUnreachable>(b);
}

}  // namespace

std::chrono::milliseconds retry_delay(unsigned tries) {
  std::chrono::milliseconds delay = first_retry;
  for (unsigned i = 1; i < tries && delay < retry_bound; ++i) {
    delay *= 2;
  }
  return std::min<std::chrono::milliseconds>(delay, retry_bound);
}

// g++ 12 takes Asio's coroutine frame allocator (aligned_alloc, then its own delete) for a
// mismatched pair once the waits' frames are inlined; the pair is Asio's and matches.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
Job watch_engine(wire::DockerClient docker, StopSource stop, std::function<void(EngineState)> report,
                 std::function<Job(Changes)> refresh, std::shared_ptr<RefreshClock> clock,
                 std::chrono::milliseconds bound_until_answered) {
  std::optional<EngineState> told;
  unsigned failed_tries = 0;
  bool answered = false;
  while (!stop.stopped()) {
    EngineState state = co_await ask(docker);
    if (stop.stopped()) {
      co_return;
    }
    // Told only when it changes: a retry that finds the engine still away wakes nobody.
    if (!told || !same(*told, state)) {
      told = state;
      report(std::move(state));
    }
    if (std::holds_alternative<wire::SystemVersion>(*told)) {
      answered = true;
      const Clock::time_point opened = Clock::now();
      co_await follow_events(docker, stop, refresh, clock);
      if (Clock::now() - opened >= shortest_stream) {
        // The stream ended after a while: the daemon has gone, or is going. Ask at once.
        failed_tries = 0;
        continue;
      }
    }
    if (stop.stopped()) {
      co_return;
    }
    ++failed_tries;
    const std::chrono::milliseconds delay = retry_delay(failed_tries);
    co_await wait_or_stop(stop, answered ? delay : std::min(delay, bound_until_answered));
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace zarured::jobs
