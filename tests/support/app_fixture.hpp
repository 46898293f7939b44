#pragma once

#include <memory>

#include <boost/asio/io_context.hpp>

#include "app/zarured_app.hpp"
#include "pages/frame.hpp"
#include "support/recording_painter.hpp"

namespace zarured::test {

// An application whose jobs queue on `jobs` until the test runs it. The engine watch (with the
// window's event stream) stays unstarted unless a test lets the first frame start it
// (app->follow_events): it ends only with the window, so run_all would wait for it for ever. So
// does a container's log in its pane (app->follow_logs).
struct AppFixture {
  boost::asio::io_context jobs;
  std::unique_ptr<app::ZaruredApp> app = [this] {
    auto made = app::create_app(jobs.get_executor());
    made->follow_events = false;
    made->follow_logs = false;
    return made;
  }();
  std::shared_ptr<CountingContext> ui = std::make_shared<CountingContext>();
  RecordingPainter painter;

  // Draws one frame and returns the painter to look at.
  RecordingPainter& frame() {
    painter.new_frame();
    pages::frame(*app, painter, ui);
    return painter;
  }
};

}  // namespace zarured::test
