#include <string>

#include "app/zarured_app.hpp"
#include "startup/output.hpp"
#include "startup/sequence.hpp"
#include "startup/standard_streams.hpp"
#include "ui/window.hpp"

int main() {
  using namespace zarured;

  startup::guard_standard_streams();
  startup::Started started = startup::start_up();

  const jobs::Executor executor = started.executor;
  const auto error = ui::run_native("Zarured", ui::WindowOptions{.width = 640, .height = 480},
                                    [&executor](const ui::ContextRef&) { return app::create_app(executor); });

  // The daemon keeps running after the program ends.
  started.daemon.release();

  if (error) {
    startup::error_line("Error: " + *error);
    return 1;
  }
  return 0;
}
