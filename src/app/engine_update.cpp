/*
 * Runs the update away from the caller: the steps go to the executor, their result returns as a
 * message, and take_engine_updated puts it into the state. Until then `running` bars a second
 * start.
 */
#include "app/engine_update.hpp"

#include <exception>
#include <utility>

#include <boost/asio/post.hpp>

#include "app/zarured_app.hpp"

namespace zarured::app {

bool update_offered(const EngineUpdate& update) {
  return update.found > 0 && update.found < update.current && update.steps && !update.running;
}

void start_engine_update(ZaruredApp& app, const ui::ContextRef& ui) {
  EngineUpdate& update = app.engine_update;
  if (!update_offered(update)) {
    return;
  }
  update.running = true;
  update.outcome.reset();
  // Captures copies, so the worker never touches `app`.
  boost::asio::post(app.executor, [steps = update.steps, tx = app.tx, ui] {
    EngineUpdated done;
    try {
      done.failure = steps();
    } catch (const std::exception& e) {
      done.failure = e.what();
    }
    // When the window has closed, nobody waits for the answer.
    if (tx.send(Message{std::move(done)}).queued()) {
      ui->request_repaint();
    }
  });
}

void take_engine_updated(EngineUpdate& update, EngineUpdated done) {
  update.running = false;
  update.asked = false;
  if (done.failure) {
    update.outcome = "Update engine failed: " + *done.failure;
    return;
  }
  // Ends the offer; after a failure `found` stays lower and the update is offered again.
  update.found = update.current;
  update.outcome = "Engine updated";
}

}  // namespace zarured::app
