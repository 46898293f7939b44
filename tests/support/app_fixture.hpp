#pragma once

#include <memory>

#include <boost/asio/io_context.hpp>

#include "app/zarured_app.hpp"
#include "pages/frame.hpp"
#include "support/recording_painter.hpp"

namespace zarured::test {

// An application whose jobs queue on `jobs` until the test runs it.
struct AppFixture {
  boost::asio::io_context jobs;
  std::unique_ptr<app::ZaruredApp> app = app::create_app(jobs.get_executor());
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
