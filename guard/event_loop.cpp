#include "guard/event_loop.hpp"

namespace zarured::guard {

void run_event_loop(boost::asio::io_context& io, const SpinWindow& window) {
  while (!io.stopped()) {
    if (window.open(SpinWindow::Clock::now())) {
      // Ready handlers run, then the window is looked at again: no sleep in epoll.
      io.poll();
    } else {
      io.run_one();
    }
  }
}

}  // namespace zarured::guard
