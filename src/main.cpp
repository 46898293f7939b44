#include <memory>
#include <string>

#include "app/zarured_app.hpp"
#include "pages/frame.hpp"
#include "platform/open_url.hpp"
#include "platform/output.hpp"
#include "platform/process_exit.hpp"
#include "platform/standard_streams.hpp"
#include "platform/terminal.hpp"
#include "startup/distribution_format.hpp"
#include "startup/docker_config.hpp"
#include "startup/engine_update.hpp"
#include "startup/sequence.hpp"
#include "ui/window.hpp"

int main() {
  using namespace zarured;

  platform::guard_standard_streams();
  startup::Started started = startup::start_up();
  // On Windows: the docker context "zarured" and the zip's docker plugins for docker.exe.
  startup::prepare_user_docker_config();

  const jobs::Executor executor = started.executor;
  const ui::WindowOptions options{.width = 640,
                                  .height = 480,
                                  .open_url = platform::open_in_browser,
                                  .open_terminal = platform::open_container_terminal};
  const auto error = ui::run_native("Zarured", options,
                                    [&executor, &started](const ui::ContextRef&) -> std::unique_ptr<ui::App> {
                                      auto state = app::create_app(executor);
                                      // An older distribution found at start: the engine line offers its update.
                                      state->engine_update.found = started.distribution_format.value_or(0);
                                      state->engine_update.current = startup::distribution_format;
                                      state->engine_update.steps = startup::update_distribution;
                                      return std::make_unique<pages::WindowApp>(std::move(state));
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
