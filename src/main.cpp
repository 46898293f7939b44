#include <exception>
#include <string>
#include <system_error>

#include "app/zarured_app.hpp"
#include "startup/bootstrap.hpp"
#include "startup/fatal.hpp"
#include "startup/runtime.hpp"
#include "startup/standard_streams.hpp"
#include "ui/window.hpp"

int main() {
  using namespace zarured;

  startup::guard_standard_streams();

  std::optional<startup::Runtime> runtime;
  try {
    runtime.emplace(startup::Runtime::create());
  } catch (const std::exception& e) {
    startup::fatal("Unable to create Runtime", e.what());
  }
  const jobs::Executor executor = runtime->executor();
  try {
    startup::Runtime::start_interrupt_thread(std::move(*runtime));
  } catch (const std::system_error& e) {
    startup::fatal("failed to spawn thread", e.what());
  }

  startup::bootstrap_wsl();
  startup::Child daemon = startup::launch_daemon();

  const auto error = ui::run_native("Zarured", ui::WindowOptions{.width = 640, .height = 480},
                                    [&executor](const ui::ContextRef&) { return app::create_app(executor); });

  // The daemon keeps running after the program ends.
  daemon.release();

  if (error) {
    startup::error_line("Error: " + *error);
    return 1;
  }
  return 0;
}
