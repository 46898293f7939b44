#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/message.hpp"
#include "jobs/job.hpp"
#include "wire/docker_client.hpp"

namespace zarured::app {

// All of the window's state. Touched only on the main thread.
struct ZaruredApp {
  ZaruredApp(Channel<Message> channel, wire::DockerClient docker_client, jobs::Executor job_executor);

  MessageSender tx;
  MessageReceiver rx;
  wire::DockerClient docker;
  std::vector<wire::ImageSummary> images;
  std::vector<wire::ContainerSummary> containers;
  // The Instances page's rows: where the running containers are in `containers`, in list order. Set by
  // apply() together with `containers`, so that a frame draws only the rows in view.
  std::vector<std::size_t> running_containers;
  std::string server_url;
  std::optional<wire::Oauth2Metadata> oauth_meta;
  // Present only while current and total differ.
  std::optional<DownloadProgress> progress;
  Page page = Page::Store;
  // Where background jobs run.
  jobs::Executor executor;
};

// The identity provider's base URL the Network page starts with.
[[nodiscard]] std::string default_server_url();

// Builds the application state; background jobs go to `executor`.
// Ends the program with "docker failed" when the Docker client cannot be set up.
[[nodiscard]] std::unique_ptr<ZaruredApp> create_app(jobs::Executor executor);

// Whether the Instances page lists the container: its state is absent or exactly "running" (no case
// folding, no trimming).
[[nodiscard]] bool is_running(const wire::ContainerSummary& container);

// Applies one message to the state.
void apply(ZaruredApp& app, Message message);

// Applies every waiting message, in the order sent.
void drain_messages(ZaruredApp& app);

}  // namespace zarured::app
