/*
 * Turns the messages waiting in the channel into the window's state and the text lines drawn from
 * it. drain_messages hands each message to apply, which picks a branch by the payload's type and
 * stores what it carries. A container list, alone or with a refused removal, goes through
 * take_containers, which brings the running rows, the selection, the log pane and the removal
 * offer in step with it. Numbered pull messages move the progress bar only when they carry the
 * number begin_pull gave out last. The engine and usage lines are rebuilt as soon as a source
 * changes, so a change to a source needs the matching rebuild.
 */
#include "app/zarured_app.hpp"

#include <algorithm>
#include <cctype>
#include <array>
#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/build_settings.hpp"
#include "app/pull_meter.hpp"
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

namespace {

// failure_line indexes this by the numeric value of Action, so the names stand in the order of the
// enumerators.
constexpr std::array<std::string_view, 9> action_names{"Run",  "Inspect",        "Start",        "Stop", "Restart",
                                                       "Remove", "Pull", "Metadata fetch", "Remove unused"};
// Holds as long as Prune is the last enumerator. It compares the count only: two names swapped
// still compile.
static_assert(action_names.size() == static_cast<std::size_t>(Action::Prune) + 1);

// The selection follows its container to where the new list has it; it goes with the container.
void follow_selection(ZaruredApp& app) {
  if (!app.selected) {
    return;
  }
  const auto& list = app.containers;
  // Looked up by ID, since a position in the old list says nothing about the new one. An entry
  // without an ID equals no string and is passed over.
  const auto found = std::find_if(list.begin(), list.end(),
                                  [&app](const wire::ContainerSummary& c) { return c.Id == app.selected->id; });
  if (found == list.end()) {
    app.selected.reset();
    app.remove_asked = false;
    return;
  }
  app.selected->index = static_cast<std::size_t>(found - list.begin());
}

// Call it after a change to the engine, the running count or the disk usage: the stored line does
// not follow them by itself.
void refresh_engine_line(ZaruredApp& app) {
  app.engine_line = engine_line(app.engine, app.docker.address(), app.running_count, app.disk_usage);
}

// Only a count of exactly 1 takes the singular: "1 image", but "0 images".
std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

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
  // These are positions in `containers`, so they are worthless once that list is replaced and are
  // rebuilt before anything below reads them.
  app.running_containers.clear();
  for (std::size_t index = 0; index < app.containers.size(); ++index) {
    if (is_running(app.containers[index])) {
      app.running_containers.push_back(index);
    }
  }
  app.running_containers.shrink_to_fit();
  // Has to come before the log check below, which uses the selection's index on the new list.
  follow_selection(app);
  // Sets the count even when it is 0, so the engine line says "0 running" rather than leaving the
  // count out.
  app.running_count = app.running_containers.size();
  refresh_engine_line(app);
  // A container whose log ended runs again (started, restarted): its pane follows the new run.
  if (app.log && app.log->ended && app.selected && app.selected->id == app.log->id &&
      is_running(app.containers[app.selected->index])) {
    app.log->open_again = true;
  }
  // A container that started since the refusal takes the offer away.
  if (app.removal_conflict && app.removal_conflict->offer_force &&
      used_by_running_container(app, app.removal_conflict->image)) {
    // The offer is only withdrawn here. When that container stops again it does not come back by
    // itself; a new refusal decides it afresh.
    app.removal_conflict->offer_force = false;
  }
  platform::release_free_memory();
}

}  // namespace

bool used_by_running_container(const ZaruredApp& app, std::string_view image) {
  // A container that reports no ImageID counts as not using the image.
  return std::any_of(app.running_containers.begin(), app.running_containers.end(), [&app, image](std::size_t index) {
    const auto& id = app.containers[index].ImageID;
    return id && *id == image;
  });
}

std::string prune_line(std::size_t removed, std::int64_t freed) {
  return "Removed " + std::to_string(removed) + " images, freed " + decimal_bytes(freed);
}

std::uint64_t begin_pull(ZaruredApp& app) {
  app.progress.reset();
  app.pull_meter.clear();
  // Incremented before it is returned, so the first pull is number 1. With pull 1 still running, a
  // second start returns 2, and from then on apply ignores the progress of pull 1.
  return ++app.pulls_started;
}

std::string engine_line(const std::optional<jobs::EngineState>& engine, const std::string& address,
                        std::optional<std::size_t> running, const std::optional<wire::DiskUsage>& usage) {
  if (!engine) {
    return {};
  }
  if (std::holds_alternative<wire::EngineStarting>(*engine)) {
    return "Engine starting";
  }
  if (const auto* away = std::get_if<jobs::EngineUnreachable>(&*engine)) {
    std::string cause = away->cause;
    // The system's words start as a sentence ("Connection refused"); the line goes on with them.
    if (cause.size() > 1 && std::isupper(static_cast<unsigned char>(cause[0])) != 0 &&
        std::islower(static_cast<unsigned char>(cause[1])) != 0) {
      // A lower-case second letter marks an ordinary word, so a cause starting with "TLS" keeps
      // its capitals. The casts to unsigned char matter because the cctype functions are undefined
      // for negative values.
      cause[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(cause[0])));
    }
    return "Engine unreachable at " + address + ": " + cause;
  }
  // Reached only when the engine is neither starting nor unreachable. A further alternative in
  // EngineState needs its own branch above, or this std::get throws.
  const auto& version = std::get<wire::SystemVersion>(*engine);
  std::string line = "Engine " + version.Version + ", API " + version.ApiVersion;
  if (running) {
    line += ", " + std::to_string(*running) + " running";
  }
  if (usage) {
    line += ", images " + decimal_bytes(usage->LayersSize);
  }
  return line;
}

std::string images_usage_line(const std::optional<wire::DiskUsage>& usage) {
  if (!usage) {
    return {};
  }
  return plural(usage->images, "image", "images") + ", " + decimal_bytes(usage->LayersSize);
}

std::string containers_usage_line(const std::optional<wire::DiskUsage>& usage) {
  if (!usage) {
    return {};
  }
  return plural(usage->containers, "container", "containers") + ", writable layers " +
         decimal_bytes(usage->containers_size_rw);
}

std::string failure_line(const JobFailed& failure) {
  // For Action::Prune this reads "Remove unused failed: " and the words. at() throws on a value
  // outside the table instead of reading past it.
  return std::string(action_names.at(static_cast<std::size_t>(failure.action))) + " failed: " + failure.words;
}

void select_container(ZaruredApp& app, std::size_t index) {
  const wire::ContainerSummary& container = app.containers.at(index);
  // Selections are followed by ID, so a container without one cannot be selected and the current
  // selection stays.
  if (!container.Id) {
    return;
  }
  // Selecting the same container again keeps a removal question that is already open; another
  // container starts without one.
  if (!app.selected || app.selected->id != *container.Id) {
    app.remove_asked = false;
  }
  app.selected = Selection{*container.Id, index};
}

void apply(ZaruredApp& app, Message message) {
  std::visit(
      [&app](auto&& payload) {
        using T = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<T, DownloadProgress>) {
          show_progress(app, payload);
        } else if constexpr (std::is_same_v<T, PullProgress>) {
          // An earlier pull goes on, but the bar and its line follow the one started last.
          if (payload.pull == app.pulls_started) {
            show_progress(app, payload.sums);
          }
        } else if constexpr (std::is_same_v<T, ImageRemovalRefused>) {
          // The list that came with the refusal goes in first, so the offer is decided by the
          // containers running now and not by those of an older list.
          take_containers(app, std::move(payload.containers));
          // Worked out before the next statement moves the image's ID out of the payload.
          const bool offer = payload.conflict.can_force && !used_by_running_container(app, payload.image);
          app.removal_conflict = RemovalConflict{std::move(payload.image), std::move(payload.name),
                                                 std::move(payload.conflict.message), payload.conflict.can_force,
                                                 offer};
        } else if constexpr (std::is_same_v<T, ImagesPruned>) {
          app.prune_result = prune_line(payload.removed, payload.freed);
          app.images = std::move(payload.images);
          platform::release_free_memory();
        } else if constexpr (std::is_same_v<T, ImageList>) {
          app.images = std::move(payload.images);
          // The list it replaces is gone: its memory goes back to the system.
          platform::release_free_memory();
        } else if constexpr (std::is_same_v<T, ContainerList>) {
          take_containers(app, std::move(payload.containers));
        } else if constexpr (std::is_same_v<T, OauthMeta>) {
          app.oauth_meta = std::move(payload.meta);
        } else if constexpr (std::is_same_v<T, ExposedPorts>) {
          // Only the form they were asked for takes them: not one opened since, nor a closed one.
          if (app.run_form && app.run_form->serial == payload.form) {
            prefill_ports(*app.run_form, payload.ports);
          }
        } else if constexpr (std::is_same_v<T, EngineStatus>) {
          app.engine = std::move(payload.state);
          refresh_engine_line(app);
        } else if constexpr (std::is_same_v<T, DiskUsageFound>) {
          // Three lines are made from the usage, and all three are rebuilt here.
          app.disk_usage = payload.usage;
          app.images_usage_line = images_usage_line(app.disk_usage);
          app.containers_usage_line = containers_usage_line(app.disk_usage);
          refresh_engine_line(app);
        } else {
          // A new message type without a branch of its own stops the build here instead of being
          // taken for a failure.
          static_assert(std::is_same_v<T, JobFailed>);
          if (payload.action == Action::Pull && payload.pull == app.pulls_started) {
            // The pull that owns the bar has ended: no bar and no line stay, and the window wakes no
            // more for them. One that failed while a later one owns it leaves the bar alone.
            app.progress.reset();
            app.pull_meter.clear();
          }
          // Set for a failed pull of any number: an earlier one leaves the bar alone but still
          // reports its failure.
          app.status = failure_line(payload);
        }
      },
      std::move(message));
}

void drain_messages(ZaruredApp& app) {
  close_hidden_log(app);
  for (Message& message : app.rx.drain()) {
    apply(app, std::move(message));
  }
}

}  // namespace zarured::app
