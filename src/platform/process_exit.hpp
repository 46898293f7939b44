#pragma once

#include <memory>

namespace zarured::platform {

// Ends the process at once with `status`, whatever other threads still run: the standard
// streams are flushed (unless another thread is inside a write to them), then no exit
// handler and no destructor runs, so nothing is torn down under a running thread.
[[noreturn]] void end_process(int status) noexcept;

// Makes a console interrupt end the process at once with status 0 (end_process): Ctrl-C,
// and on Windows Ctrl-Break too. It does so from the moment the listener is made, for as
// long as it lives.
class InterruptListener {
 public:
  // Throws std::system_error when the interrupt cannot be listened for.
  InterruptListener();
  InterruptListener(InterruptListener&&) noexcept;
  InterruptListener& operator=(InterruptListener&&) noexcept;
  ~InterruptListener();

  // Blocks the calling thread for the rest of the run; the process ends on the interrupt.
  [[noreturn]] void wait();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zarured::platform
