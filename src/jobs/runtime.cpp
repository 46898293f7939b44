#include "jobs/runtime.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <system_error>
#include <thread>

#include <boost/asio/signal_set.hpp>

#include "jobs/job.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zarured::jobs {

namespace {

// Writes what `stream` still holds, unless another thread is inside a write to it (it may
// be blocked on a pipe nobody reads): the process must end all the same.
void flush_if_free(std::FILE* stream) noexcept {
#ifdef _WIN32
  std::fflush(stream);
#else
  if (ftrylockfile(stream) == 0) {
    fflush_unlocked(stream);
    funlockfile(stream);
  }
#endif
}

// Jobs handed over from now on are dropped before they run; the executor stays
// valid because the pool is kept until the process ends.
void give_up_listening(std::unique_ptr<boost::asio::thread_pool> pool, const std::string& cause) {
  write_diagnostic("Failed to listen for CTRL-C: " + cause);
  pool->stop();
  static_cast<void>(pool.release());
}

#ifdef _WIN32

// Runs on a thread of its own that Windows starts for the console event.
BOOL WINAPI on_console_interrupt(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    // Not ExitProcess: it runs the libraries' detach routines while workers still run jobs.
    end_process(0);
  }
  return FALSE;
}

void wait_for_interrupt(std::unique_ptr<boost::asio::thread_pool> pool, std::promise<void> listening) {
  // The C runtime's SIGINT, on which Asio's signal_set rests, misses Ctrl-Break.
  const bool installed = SetConsoleCtrlHandler(on_console_interrupt, TRUE) != 0;
  const DWORD error = GetLastError();
  listening.set_value();
  if (!installed) {
    give_up_listening(std::move(pool), std::system_category().message(static_cast<int>(error)));
    return;
  }
  // Keeps the runtime alive; the handler ends the process.
  std::promise<void>().get_future().wait();
}

#else

void wait_for_interrupt(std::unique_ptr<boost::asio::thread_pool> pool, std::promise<void> listening) {
  boost::asio::signal_set signals(pool->get_executor());
  boost::system::error_code ec;
  signals.add(SIGINT, ec);
  listening.set_value();
  if (ec) {
    give_up_listening(std::move(pool), ec.message());
    return;
  }
  std::promise<void> interrupted;
  signals.async_wait([&interrupted](const boost::system::error_code& error, int) {
    if (!error) {
      interrupted.set_value();
    }
  });
  interrupted.get_future().wait();
  end_process(0);
}

#endif

}  // namespace

Runtime::Runtime(std::unique_ptr<boost::asio::thread_pool> pool) : pool_(std::move(pool)) {}

Runtime Runtime::create() {
  const unsigned cores = std::thread::hardware_concurrency();
  return Runtime(std::make_unique<boost::asio::thread_pool>(cores == 0 ? 1 : cores));
}

Executor Runtime::executor() const { return pool_->get_executor(); }

void end_process(int status) noexcept {
  flush_if_free(stdout);
  flush_if_free(stderr);
#ifdef _WIN32
  // At once, without the libraries' detach routines or the C runtime's exit handlers.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
#endif
  std::_Exit(status);
}

void Runtime::start_interrupt_thread(Runtime runtime) {
  std::promise<void> listening;
  auto listening_now = listening.get_future();
  std::thread(wait_for_interrupt, std::move(runtime.pool_), std::move(listening)).detach();
  // From here on a Ctrl-C ends the process with status 0, also while the next step runs.
  listening_now.wait();
}

}  // namespace zarured::jobs
