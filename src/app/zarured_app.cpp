#include "app/zarured_app.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/build_settings.hpp"
#include "app/containers.hpp"
#include "app/texts.hpp"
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

// The try covers building the state as well as the Docker client, so a standard exception from
// either ends in the same fatal message. There is no return after it because fatal ends the
// program.
std::unique_ptr<ZaruredApp> create_app(jobs::Executor executor) {
  auto channel = make_channel<Message>();
  try {
    auto docker = wire::DockerClient::from_environment();
    return std::make_unique<ZaruredApp>(std::move(channel), std::move(docker), std::move(executor));
  } catch (const std::exception& e) {
    platform::fatal("docker failed", e.what());
  }
}

const Commands& commands(ZaruredApp& app, const ui::ContextRef& ui) {
  if (!app.commands) {
    app.commands.emplace(app.docker, app.tx, app.executor, ui);
  }
  return *app.commands;
}

namespace {

void refresh_engine_line(ZaruredApp& app) { app.engine_line = engine_state_line(app); }

void show_progress(ZaruredApp& app, const DownloadProgress& payload) {
  // Equal sums mean nothing is left to show: 200 of 200, but also 0 of 0, which a pull reports
  // before a layer has given its size. If another layer then starts, the sums differ again and the
  // bar returns.
  if (payload.current != payload.total) {
    app.progress = payload;
    app.pull_meter.add(app.clock(), payload);
  } else {
    app.progress.reset();
    app.pull_meter.clear();
  }
}

void take_containers(ZaruredApp& app, std::vector<wire::ContainerSummary> containers) {
  app.containers = std::move(containers);
  app.running_containers.clear();
  for (std::size_t index = 0; index < app.containers.size(); ++index) {
    if (is_running(app.containers[index])) {
      app.running_containers.push_back(index);
    }
  }
  app.running_containers.shrink_to_fit();
  ++app.containers_taken;
  app.running_count = app.running_containers.size();
  refresh_engine_line(app);
  platform::release_free_memory();
}

}  // namespace

bool engine_api_at_least(const ZaruredApp& app, int major, int minor) {
  const auto* version = app.engine ? std::get_if<wire::SystemVersion>(&*app.engine) : nullptr;
  if (version == nullptr) {
    return false;
  }
  // "1.41": two numbers and a dot; anything else is no version this program knows.
  const std::string& text = version->ApiVersion;
  int found_major = 0;
  int found_minor = 0;
  const char* const end = text.data() + text.size();
  const auto [after_major, major_error] = std::from_chars(text.data(), end, found_major);
  if (major_error != std::errc() || after_major == end || *after_major != '.') {
    return false;
  }
  const auto [after_minor, minor_error] = std::from_chars(after_major + 1, end, found_minor);
  if (minor_error != std::errc() || after_minor != end) {
    return false;
  }
  return found_major > major || (found_major == major && found_minor >= minor);
}

bool used_by_running_container(const ZaruredApp& app, std::string_view image) {
  // A container that reports no ImageID counts as not using the image.
  return std::any_of(app.running_containers.begin(), app.running_containers.end(), [&app, image](std::size_t index) {
    const auto& id = app.containers[index].ImageID;
    return id && *id == image;
  });
}

std::uint64_t begin_pull(ZaruredApp& app) {
  app.progress.reset();
  app.pull_meter.clear();
  // Incremented before it is returned, so the first pull is number 1. With pull 1 still running, a
  // second start returns 2, and from then on apply ignores the progress of pull 1.
  return ++app.pulls_started;
}

void apply(ZaruredApp& app, Message message) {
  std::visit(
      [&app](auto&& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, ImageList> || std::is_same_v<T, ContainerList> ||
                      std::is_same_v<T, DiskUsageFound>) {
          // Sent before the engine was stopped: the lists of a stopped engine stay empty.
          if (!engine_watch_wanted(app)) {
            return;
          }
        }
        if constexpr (std::is_same_v<T, DownloadProgress>) {
          show_progress(app, payload);
        } else if constexpr (std::is_same_v<T, PullProgress>) {
          // An earlier pull goes on, but the bar and its line follow the one started last.
          if (payload.pull == app.pulls_started) {
            show_progress(app, payload.sums);
          }
        } else if constexpr (std::is_same_v<T, ImageList>) {
          app.images = std::move(payload.images);
          // The list it replaces is gone: its memory goes back to the system.
          platform::release_free_memory();
        } else if constexpr (std::is_same_v<T, ContainerList>) {
          take_containers(app, std::move(payload.containers));
        } else if constexpr (std::is_same_v<T, OauthMeta>) {
          app.oauth_meta = std::move(payload.meta);
        } else if constexpr (std::is_same_v<T, EngineStatus> || std::is_same_v<T, EngineStopEnded> ||
                             std::is_same_v<T, EngineLaunched> || std::is_same_v<T, EngineMemoryFound>) {
          apply_engine(app, std::move(payload));
        } else if constexpr (std::is_same_v<T, DiskUsageFound>) {
          app.disk_usage = std::move(payload.usage);
          ++app.disk_usages_taken;
          app.images_usage_line = images_usage_line(app.disk_usage);
          app.containers_usage_line = containers_usage_line(app.disk_usage);
          app.volumes_usage_line = volumes_usage_line(app.disk_usage);
          app.build_cache_line = build_cache_line(app.disk_usage);
          refresh_engine_line(app);
        } else if constexpr (std::is_same_v<T, EngineUpdated>) {
          take_engine_updated(app.engine_update, std::move(payload));
        } else if constexpr (std::is_same_v<T, JobFailed>) {
          if (payload.action == Action::Pull && payload.pull == app.pulls_started) {
            // The pull that owns the bar has ended: no bar and no line stay, and the window wakes no
            // more for them. One that failed while a later one owns it leaves the bar alone.
            app.progress.reset();
            app.pull_meter.clear();
          }
          // A job that the stop of the engine ended (a pull, a request under way) did not fail.
          if (app.engine_run != EngineRun::Stopping && app.engine_run != EngineRun::Stopped) {
            app.status = failure_line(payload);
          }
        } else {
          // A page's own message (the "Run..." form's ports, a removal's refusal, what a prune
          // removed): pages::deliver hands it to its page; alone, the shared state ignores it.
          static_assert(PageMessage<T>, "a message of the shared state that apply() does not apply");
        }
      },
      std::move(message));
}

}  // namespace zarured::app
