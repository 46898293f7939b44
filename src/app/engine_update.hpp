#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/context.hpp"

namespace zarured::app {

struct ZaruredApp;

// The distribution's format as start-up found it, against this program's own, and the update in
// place that brings it level: what the engine line offers with "Update engine".
struct EngineUpdate {
  // As start-up read them; `found` 0: not read (the distribution was just imported, or its
  // release file was not readable), and nothing is offered.
  int found = 0;
  int current = 0;
  // The update's steps (startup::update_distribution): blocking, nothing when done, else the
  // words of what failed.
  std::function<std::optional<std::string>()> steps;
  // The question is shown, the steps run.
  bool asked = false;
  bool running = false;
  // What the last update did, shown below the engine line: "Engine updated" or
  // "Update engine failed: WORDS".
  std::optional<std::string> outcome;
};

// The update's steps have ended: nothing, or the words of what failed.
struct EngineUpdated {
  std::optional<std::string> failure;
};

// Whether the engine line offers "Update engine": the distribution is older than the program,
// and no update runs.
[[nodiscard]] bool update_offered(const EngineUpdate& update);

// Runs the steps on a worker of the job runtime (they wait on `wsl` commands for up to minutes);
// their end comes back as EngineUpdated.
void start_engine_update(ZaruredApp& app, const ui::ContextRef& ui);

// The state after the steps have ended: done, the distribution is level with the program.
void take_engine_updated(EngineUpdate& update, EngineUpdated done);

}  // namespace zarured::app
