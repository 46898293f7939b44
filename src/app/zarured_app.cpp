#include "app/zarured_app.hpp"

#include <exception>
#include <type_traits>
#include <utility>

#include "app/build_settings.hpp"
#include "platform/fatal.hpp"
#include "platform/free_memory.hpp"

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
    platform::fatal("docker failed", e.what());
  }
}

bool is_running(const wire::ContainerSummary& container) {
  return !container.State || *container.State == "running";
}

void apply(ZaruredApp& app, Message message) {
  std::visit(
      [&app](auto&& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, DownloadProgress>) {
          if (payload.current != payload.total) {
            app.progress = payload;
            app.pull_meter.add(app.clock(), payload);
          } else {
            app.progress.reset();
            app.pull_meter.clear();
          }
        } else if constexpr (std::is_same_v<T, ImageList>) {
          app.images = std::move(payload.images);
          // The list it replaces is gone: its memory goes back to the system.
          platform::release_free_memory();
        } else if constexpr (std::is_same_v<T, ContainerList>) {
          app.containers = std::move(payload.containers);
          app.running_containers.clear();
          for (std::size_t index = 0; index < app.containers.size(); ++index) {
            if (is_running(app.containers[index])) {
              app.running_containers.push_back(index);
            }
          }
          app.running_containers.shrink_to_fit();
          platform::release_free_memory();
        } else {
          static_assert(std::is_same_v<T, OauthMeta>);
          app.oauth_meta = std::move(payload.meta);
        }
      },
      std::move(message));
}

void drain_messages(ZaruredApp& app) {
  for (Message& message : app.rx.drain()) {
    apply(app, std::move(message));
  }
}

}  // namespace zarured::app
