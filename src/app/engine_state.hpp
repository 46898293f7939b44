#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "app/message.hpp"
#include "app/pull_meter.hpp"

namespace zarured::app {

struct ZaruredApp;

// What the window last did to the engine. Running: started with the program (or by the user)
// and watched, whether it answers or not. While Stopping and once Stopped nothing asks the
// engine anything (the engine watch is gone), so that a stopped engine costs the window
// nothing; Starting lasts until the engine answers, engine_start_limit at most.
enum class EngineRun : std::uint8_t { Running, Stopping, Stopped, Starting };

// A started engine that has not answered within this time counts as one that cannot be
// reached: dockerd answers within seconds, a fresh distribution's first start within tens of
// seconds (the guard waits as long for it).
inline constexpr std::chrono::seconds engine_start_limit{60};

// "Stop engine" ("Restart engine" with `restart`): the watch goes, the line says so, and the
// stop's command is the caller's to start.
void begin_engine_stop(ZaruredApp& app, bool restart);
// "Start engine": the line says "Engine starting" until the engine answers; the launch is the
// caller's to start, the watch the frame's.
void begin_engine_start(ZaruredApp& app);

// Whether the engine watch should run: not while the engine stops or is stopped.
[[nodiscard]] bool engine_watch_wanted(const ZaruredApp& app);
// Whether "Start engine" is offered: the engine is stopped, or it cannot be reached.
[[nodiscard]] bool engine_startable(const ZaruredApp& app);
// Whether the engine answered since its start and then went away without the user.
[[nodiscard]] bool engine_stopped_on_its_own(const ZaruredApp& app);

// A start that has not answered by engine_start_limit ends as Running (unreachable). The frame
// calls it; the time left comes back so that the frame wakes then (zero when no start waits).
std::chrono::steady_clock::duration check_engine_start(ZaruredApp& app, TimePoint now);

// The engine line for the state of `app` (made by apply(), never in a frame).
[[nodiscard]] std::string engine_state_line(const ZaruredApp& app);
// "Distribution memory: 1.4 GB used, containers 230 MB"; empty while nothing is known.
[[nodiscard]] std::string memory_line(const jobs::MemoryFigures& figures);

// The engine's messages applied to the shared state.
void apply_engine(ZaruredApp& app, EngineStatus status);
void apply_engine(ZaruredApp& app, EngineStopEnded ended);
void apply_engine(ZaruredApp& app, EngineLaunched launched);
void apply_engine(ZaruredApp& app, EngineMemoryFound found);

}  // namespace zarured::app
