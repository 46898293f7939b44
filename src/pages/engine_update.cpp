#include "pages/engine_update.hpp"

#include <string>

namespace zarured::pages {

void draw_engine_update(app::ZaruredApp& app, ui::Painter& painter, const ui::ContextRef& ui) {
  app::EngineUpdate& update = app.engine_update;
  if (update.running) {
    painter.label("Updating the engine...");
    return;
  }
  if (update.outcome) {
    painter.label(*update.outcome);
  }
  if (!app::update_offered(update)) {
    return;
  }
  if (update.asked) {
    painter.note(engine_update_question);
  }
  // The buttons first, so that they stay in view in a narrow window.
  painter.begin_row("engine_update");
  const bool clicked = painter.button("Update engine");
  bool cancelled = false;
  if (update.asked) {
    cancelled = painter.button("Cancel");
  } else {
    painter.cell("The engine's distribution is older than this program (format " + std::to_string(update.found) +
                     ", now " + std::to_string(update.current) + ")",
                 0.0F);
  }
  painter.end_row();
  if (cancelled) {
    update.asked = false;
  } else if (clicked && !update.asked) {
    update.asked = true;
  } else if (clicked) {
    update.asked = false;
    app::start_engine_update(app, ui);
  }
}

}  // namespace zarured::pages
