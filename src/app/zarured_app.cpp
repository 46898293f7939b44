#include "app/zarured_app.hpp"

#include <exception>

#include "build_settings.hpp"
#include "startup/fatal.hpp"

namespace zarured::app {

ZaruredApp::ZaruredApp(Channel<Message> channel, wire::DockerClient docker_client, jobs::Executor job_executor)
    : tx(std::move(channel.tx)),
      rx(std::move(channel.rx)),
      docker(std::move(docker_client)),
      server_url(default_server_url()),
      executor(std::move(job_executor)) {}

std::string default_server_url() { return std::string("https://") + settings::idp_host + "/reduviz"; }

std::unique_ptr<ZaruredApp> create_app(jobs::Executor executor) {
  auto channel = make_channel<Message>();
  try {
    auto docker = wire::DockerClient::from_environment();
    return std::make_unique<ZaruredApp>(std::move(channel), std::move(docker), std::move(executor));
  } catch (const std::exception& e) {
    startup::fatal("docker failed", e.what());
  }
}

}  // namespace zarured::app
