#include "platform/process_exit.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "platform/sleep_forever.hpp"

namespace zarured::platform {

namespace {

// Writes what `stream` still holds, unless another thread is inside a write to it (it may
// be blocked on a pipe nobody reads): the process must end all the same.
void flush_if_free(std::FILE* stream) noexcept {
  if (ftrylockfile(stream) == 0) {
    fflush_unlocked(stream);
    funlockfile(stream);
  }
}

}  // namespace

void end_process(int status) noexcept {
  flush_if_free(stdout);
  flush_if_free(stderr);
  std::_Exit(status);
}

// SIGINT through Asio: its handler only wakes the waiting thread, which ends the process
// outside the signal handler.
struct InterruptListener::State {
  boost::asio::io_context io;
  boost::asio::signal_set signals{io};
};

InterruptListener::InterruptListener() : state_(std::make_unique<State>()) {
  boost::system::error_code ec;
  state_->signals.add(SIGINT, ec);
  if (ec) {
    throw std::system_error(static_cast<std::error_code>(ec));
  }
}

InterruptListener::InterruptListener(InterruptListener&&) noexcept = default;
InterruptListener& InterruptListener::operator=(InterruptListener&&) noexcept = default;
InterruptListener::~InterruptListener() = default;

void InterruptListener::wait() {
  bool interrupted = false;
  state_->signals.async_wait([&interrupted](const boost::system::error_code& error, int) { interrupted = !error; });
  state_->io.run();
  if (interrupted) {
    end_process(0);
  }
  // Nothing cancels the wait while the listener lives; should it end anyway, the thread still never returns.
  sleep_forever();
}

}  // namespace zarured::platform
