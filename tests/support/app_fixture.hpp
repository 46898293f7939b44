#pragma once

#include <memory>
#include <utility>

#include <boost/asio/io_context.hpp>

#include "app/zarured_app.hpp"
#include "pages/frame.hpp"
#include "pages/installed_page.hpp"
#include "pages/instances_page.hpp"
#include "pages/store_page.hpp"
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
  // The window's pages with their own state.
  std::unique_ptr<pages::Rooms> rooms_held = std::make_unique<pages::Rooms>();
  pages::Rooms& rooms = *rooms_held;
  // Draws and stands for the desktop.
  RecordingPainter painter;

  pages::StorePage& store() { return rooms.get<pages::StorePage>(app::Page::Store); }
  pages::InstalledPage& installed() { return rooms.get<pages::InstalledPage>(app::Page::Installed); }
  pages::InstancesPage& instances() { return rooms.get<pages::InstancesPage>(app::Page::Instances); }

  // The window closes: its pages go, then the application state (as the window's app drops them).
  void close_window() {
    rooms_held.reset();
    app.reset();
  }

  // Hands one message on as the frame does (to its page, or to the shared state).
  void apply(app::Message message) { pages::deliver(*app, rooms, std::move(message)); }

  // Draws one frame and returns the painter to look at.
  RecordingPainter& frame() {
    painter.new_frame();
    pages::frame(*app, rooms, painter, painter, ui);
    return painter;
  }
};

}  // namespace zarured::test
