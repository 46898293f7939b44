#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/commands.hpp"
#include "app/engine_state.hpp"
#include "app/engine_update.hpp"
#include "app/message.hpp"
#include "app/pull_meter.hpp"
#include "jobs/job.hpp"
#include "wire/docker_client.hpp"

namespace zarured::app {

// What the window reads the time from: the steady clock, or a test's own.
using Clock = std::function<TimePoint()>;

// The window's shared state: what more than one page reads, the engine, the status line. Each
// page keeps its own state beside it. Touched only on the main thread.
struct ZaruredApp {
  ZaruredApp(Channel<Message> channel, wire::DockerClient docker_client, jobs::Executor job_executor);

  MessageSender tx;
  MessageReceiver rx;
  wire::DockerClient docker;
  wire::ImageSummaries images;
  std::vector<wire::ContainerSummary> containers;
  // Where the running containers are in `containers`, in list order. Set by apply() together with
  // `containers`, so that a frame draws only the rows in view.
  std::vector<std::size_t> running_containers;
  // How many container lists were taken: a page that keeps something of the list (a selection)
  // sees from it that the list changed.
  std::uint64_t containers_taken = 0;
  std::string server_url;
  std::optional<wire::Oauth2Metadata> oauth_meta;
  // How many pulls were started: the number of the last, which owns the bar and its line.
  std::uint64_t pulls_started = 0;
  // Present only while current and total differ.
  std::optional<DownloadProgress> progress;
  // The pairs behind `progress`, with the time each was applied, for the pull line.
  PullMeter pull_meter;
  Page page = Page::Store;
  // Where background jobs run.
  jobs::Executor executor;
  // Read when a message is applied and when the pull line is drawn.
  Clock clock = [] { return std::chrono::steady_clock::now(); };
  // Whether the first frame starts the engine watch, which holds the daemon's event stream, and
  // whether a container's pane follows its log (tests turn them off: both end only with the window).
  bool follow_events = true;
  bool follow_logs = true;
  // The engine as last found, and the lines made of it, of the container list and of the disk
  // usage: made when a message changes them, never in a frame.
  std::optional<jobs::EngineState> engine;
  std::optional<wire::DiskUsage> disk_usage;
  // How many disk usage answers were taken: a page that keeps something of one sees it changed.
  std::uint64_t disk_usages_taken = 0;
  // How many containers run, once a container list has come.
  std::optional<std::size_t> running_count;
  std::string engine_line;
  std::string images_usage_line;
  std::string containers_usage_line;
  std::string volumes_usage_line;
  std::string build_cache_line;
  // What the window last did to the engine (engine_state.hpp); whether it answered since it
  // started; whether the stop under way starts it again; whether WSL still ran other
  // distributions after the last stop (it then keeps its memory); when "Start engine" was clicked.
  EngineRun engine_run = EngineRun::Running;
  bool engine_was_ready = false;
  bool restarting = false;
  bool other_distributions_run = false;
  TimePoint engine_start_asked{};
  // The distribution's memory as last read while the engine's popup was open, and its line.
  std::optional<jobs::MemoryFigures> engine_memory;
  std::string engine_memory_line;
  // The last failure of a job the user started ("ACTION failed: WORDS"), drawn at the bottom
  // of the central panel until it is clicked away or another failure replaces it.
  std::optional<std::string> status;
  // The distribution's format and its update ("Update engine" on the engine line).
  EngineUpdate engine_update;
  // What the pages start jobs with; made by the first frame, which brings the UI context.
  std::optional<Commands> commands;
  // Last, so that it goes first: the watch stops before what its callbacks use goes.
  std::optional<EngineWatch> engine_watch;
};

// The identity provider's base URL the Network page starts with.
[[nodiscard]] std::string default_server_url();

// Builds the application state; background jobs go to `executor`.
// Ends the program with "docker failed" when the Docker client cannot be set up.
[[nodiscard]] std::unique_ptr<ZaruredApp> create_app(jobs::Executor executor);

// The commands of `app`, made at the first call with `ui`.
[[nodiscard]] const Commands& commands(ZaruredApp& app, const ui::ContextRef& ui);

// Whether the engine, as last found, serves the API version `major`.`minor` or a later one.
[[nodiscard]] bool engine_api_at_least(const ZaruredApp& app, int major, int minor);

// Whether a running container of `app.containers` was created from the image with the ID `image`.
[[nodiscard]] bool used_by_running_container(const ZaruredApp& app, std::string_view image);

// Starts one more pull: it owns the bar and its line from now on (the bar of an earlier pull
// goes), and its number is returned.
std::uint64_t begin_pull(ZaruredApp& app);

// Applies one message to the shared state (a page's own messages go to the page: pages::deliver).
void apply(ZaruredApp& app, Message message);

}  // namespace zarured::app
