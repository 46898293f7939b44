#ifdef _WIN32

#include "platform/process_exit.hpp"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/sleep_forever.hpp"

namespace zarured::platform {

namespace {

// Runs on a thread of its own that Windows starts for the console event.
BOOL WINAPI on_console_interrupt(DWORD event) {
  if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
    // Not ExitProcess: it runs the libraries' detach routines while other threads still run.
    end_process(0);
  }
  return FALSE;
}

}  // namespace

void end_process(int status) noexcept {
  std::fflush(stdout);
  std::fflush(stderr);
  // At once, without the libraries' detach routines or the C runtime's exit handlers.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  std::_Exit(status);
}

// Windows calls the handler itself: the listener holds nothing.
struct InterruptListener::State {};

InterruptListener::InterruptListener() : state_(std::make_unique<State>()) {
  // The C runtime's SIGINT, on which Asio's signal_set rests, misses Ctrl-Break.
  if (SetConsoleCtrlHandler(on_console_interrupt, TRUE) == 0) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
  }
}

InterruptListener::InterruptListener(InterruptListener&&) noexcept = default;
InterruptListener& InterruptListener::operator=(InterruptListener&&) noexcept = default;
InterruptListener::~InterruptListener() {
  if (state_) {
    SetConsoleCtrlHandler(on_console_interrupt, FALSE);
  }
}

void InterruptListener::wait() {
  // The handler ends the process.
  sleep_forever();
}

}  // namespace zarured::platform

#endif  // _WIN32
