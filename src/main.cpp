#include <memory>
#include <string>

#include "app/zarured_app.hpp"
#include "pages/frame.hpp"
#include "platform/output.hpp"
#include "platform/process_exit.hpp"
#include "platform/standard_streams.hpp"
#include "startup/sequence.hpp"
#include "ui/window.hpp"

int main() {
  using namespace zarured;

  platform::guard_standard_streams();
  startup::Started started = startup::start_up();

  const jobs::Executor executor = started.executor;
  const auto error = ui::run_native("Zarured", ui::WindowOptions{.width = 640, .height = 480},
                                    [&executor](const ui::ContextRef&) -> std::unique_ptr<ui::App> {
                                      return std::make_unique<pages::WindowApp>(app::create_app(executor));
                                    });

  // The daemon keeps running after the program ends.
  started.daemon.release();

  // Jobs may still run on the workers (a request that hangs): the process ends at once,
  // without exit handlers that would tear down what they use.
  if (error) {
    platform::error_line("Error: " + *error);
    platform::end_process(1);
  }
  platform::end_process(0);
}
