/*
 * Moves the engine between Running, Stopping, Stopped and Starting and words the line that shows
 * it. The begin functions enter a phase on request; the apply_engine overloads leave it when a
 * message comes back, and check_engine_start when none comes in time. A message that does not fit
 * the current phase is dropped. The line is stored text, so each change of phase must end in
 * refresh_line.
 */
#include "app/engine_state.hpp"

#include <utility>
#include <variant>

#include "app/texts.hpp"
#include "app/zarured_app.hpp"
#include "platform/free_memory.hpp"

namespace zarured::app {

namespace {

bool answers(const ZaruredApp& app) {
  return app.engine && std::holds_alternative<wire::SystemVersion>(*app.engine);
}

void refresh_line(ZaruredApp& app) { app.engine_line = engine_state_line(app); }

// What the lists held came from the engine that is gone: they go, and the pages say why.
void forget_engine(ZaruredApp& app) {
  app.engine.reset();
  // Cleared with the rest, or a new start that never answers would read as "Engine stopped on its
  // own".
  app.engine_was_ready = false;
  app.engine_memory.reset();
  app.engine_memory_line.clear();
  app.images = wire::ImageSummaries();
  app.containers.clear();
  app.running_containers.clear();
  ++app.containers_taken;
  app.running_count.reset();
  app.disk_usage.reset();
  ++app.disk_usages_taken;
  app.images_usage_line.clear();
  app.containers_usage_line.clear();
  app.volumes_usage_line.clear();
  app.build_cache_line.clear();
  platform::release_free_memory();
}

}  // namespace

// The lists stay for now: forget_engine runs only once the stop has succeeded, so a failed stop
// loses nothing.
void begin_engine_stop(ZaruredApp& app, bool restart) {
  app.engine_watch.reset();
  app.engine_run = EngineRun::Stopping;
  app.restarting = restart;
  app.other_distributions_run = false;
  refresh_line(app);
}

void begin_engine_start(ZaruredApp& app) {
  // A new watch asks at once and then soon, rather than after the long waits of one that
  // found the engine away for a while.
  app.engine_watch.reset();
  forget_engine(app);
  app.engine_run = EngineRun::Starting;
  app.engine_start_asked = app.clock();
  app.other_distributions_run = false;
  refresh_line(app);
}

bool engine_watch_wanted(const ZaruredApp& app) {
  return app.engine_run == EngineRun::Running || app.engine_run == EngineRun::Starting;
}

bool engine_startable(const ZaruredApp& app) {
  if (app.engine_run == EngineRun::Stopped) {
    return true;
  }
  // While Starting, an unreachable engine is still expected to come up, so only Running counts
  // here.
  return app.engine_run == EngineRun::Running && app.engine &&
         std::holds_alternative<jobs::EngineUnreachable>(*app.engine);
}

bool engine_stopped_on_its_own(const ZaruredApp& app) {
  return app.engine_run == EngineRun::Running && app.engine_was_ready && app.engine &&
         std::holds_alternative<jobs::EngineUnreachable>(*app.engine);
}

std::chrono::steady_clock::duration check_engine_start(ZaruredApp& app, TimePoint now) {
  if (app.engine_run != EngineRun::Starting) {
    return {};
  }
  // Asked at 0 s, a call at 45 s returns 15 s; one at exactly 60 s ends the start.
  const TimePoint until = app.engine_start_asked + engine_start_limit;
  if (now < until) {
    return until - now;
  }
  // The watch stays wanted in Running, so an answer after the limit is still taken.
  app.engine_run = EngineRun::Running;
  refresh_line(app);
  return {};
}

std::string engine_state_line(const ZaruredApp& app) {
  switch (app.engine_run) {
    case EngineRun::Stopping:
      return app.restarting ? "Engine restarting" : "Engine stopping";
    case EngineRun::Stopped:
      return "Engine stopped";
    case EngineRun::Starting:
      return "Engine starting";
    case EngineRun::Running:
      break;
  }
  // Comes before engine_line, which would get the same unreachable state without knowing that the
  // engine had answered before.
  if (engine_stopped_on_its_own(app)) {
    return "Engine stopped on its own";
  }
  return engine_line(app.engine, app.docker.address(), app.running_count, app.disk_usage);
}

std::string memory_line(const jobs::MemoryFigures& figures) {
  if (!figures.used && !figures.containers) {
    return {};
  }
  std::string line = "Distribution memory:";
  if (figures.used) {
    line += " " + decimal_bytes(static_cast<std::int64_t>(*figures.used)) + " used";
  }
  if (figures.containers) {
    // The comma only follows a used figure; alone it reads "Distribution memory: containers 230
    // MB".
    line += std::string(figures.used ? "," : "") + " containers " +
            decimal_bytes(static_cast<std::int64_t>(*figures.containers));
  }
  return line;
}

void apply_engine(ZaruredApp& app, EngineStatus status) {
  // A state the watch sent before it was stopped says nothing of a stopped engine.
  if (!engine_watch_wanted(app)) {
    return;
  }
  app.engine = std::move(status.state);
  // An unreachable state is stored too but does not end Starting; only a version does.
  if (answers(app)) {
    app.engine_was_ready = true;
    app.engine_run = EngineRun::Running;
  }
  refresh_line(app);
}

void apply_engine(ZaruredApp& app, EngineStopEnded ended) {
  if (app.engine_run != EngineRun::Stopping) {
    return;
  }
  if (!ended.outcome.failure.empty()) {
    // Whatever is left of the engine shows through the watch, which comes back.
    app.engine_run = EngineRun::Running;
    app.restarting = false;
    app.status = "Stop engine failed: " + ended.outcome.failure;
    refresh_line(app);
    return;
  }
  if (app.restarting) {
    // Cleared first, as begin_engine_start leaves it alone.
    app.restarting = false;
    begin_engine_start(app);
    return;
  }
  forget_engine(app);
  app.engine_run = EngineRun::Stopped;
  app.other_distributions_run = ended.outcome.others_run;
  refresh_line(app);
}

// A launch without failure changes nothing: the start ends with the engine's first answer or at
// the limit.
void apply_engine(ZaruredApp& app, EngineLaunched launched) {
  if (launched.failure.empty() || app.engine_run != EngineRun::Starting) {
    return;
  }
  app.engine_run = EngineRun::Running;
  app.status = "Start engine failed: " + launched.failure;
  refresh_line(app);
}

void apply_engine(ZaruredApp& app, EngineMemoryFound found) {
  // Late figures must not bring back a line forget_engine cleared. During Stopping the last
  // version is still held, so answers() alone would let them in.
  if (!found.figures || !answers(app) || !engine_watch_wanted(app)) {
    return;
  }
  app.engine_memory = *found.figures;
  app.engine_memory_line = memory_line(*found.figures);
}

}  // namespace zarured::app
