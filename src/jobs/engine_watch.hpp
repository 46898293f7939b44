#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "jobs/docker_jobs.hpp"
#include "jobs/job.hpp"
#include "wire/docker_client.hpp"
#include "wire/docker_records.hpp"

namespace zarured::jobs {

// The engine could not be reached: `cause` says why in a few words ("connection refused").
struct EngineUnreachable {
  std::string cause;

  friend bool operator==(const EngineUnreachable&, const EngineUnreachable&) = default;
};

// What the window is told of the engine: its version once it answers, the guard's words while
// it starts, or why it cannot be reached.
using EngineState = std::variant<wire::SystemVersion, wire::EngineStarting, EngineUnreachable>;

// While the engine cannot be reached (or starts), the first wait before it is asked again;
// each further wait doubles, up to retry_bound.
inline constexpr std::chrono::milliseconds first_retry{500};
// The longest wait between two questions to an engine that is away: a returning engine shows
// within ten seconds (this wait, then a ping that answers in milliseconds).
inline constexpr std::chrono::seconds retry_bound{8};
// An event stream that ends sooner than this after the engine answered counts as a failed
// try (a daemon that answers its ping but not its events): the next try waits.
inline constexpr std::chrono::seconds shortest_stream{2};

// After "Start engine", until the engine first answers, no wait between two questions is longer
// than this: the engine answers within seconds of its launch, and the line shows it within one
// more (retry_bound's doubling could leave it unseen for 8 s).
inline constexpr std::chrono::milliseconds starting_retry_bound{1000};

// The wait before the try after `tries` failed ones in a row (1 or more).
[[nodiscard]] std::chrono::milliseconds retry_delay(unsigned tries);

// Watches the engine for as long as the window is open, until `stop`: asks it (ping, then
// version) and tells `report` what it is, each time that changes; while it answers, follows
// its events (follow_events with `refresh`), which refresh the lists once the stream is open
// and after events. When the stream ends (the daemon went) the engine is asked again at once;
// while it cannot be reached or starts, again after retry_delay. Nothing is asked while the
// stream is open. Until the engine first answers no wait is longer than `bound_until_answered`.
// `report` is called on the job's strand and must not throw.
[[nodiscard]] Job watch_engine(wire::DockerClient docker, StopSource stop, std::function<void(EngineState)> report,
                               std::function<Job(Changes)> refresh,
                               std::shared_ptr<RefreshClock> clock = steady_refresh_clock(),
                               std::chrono::milliseconds bound_until_answered = retry_bound);

}  // namespace zarured::jobs
