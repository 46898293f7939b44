#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/containers.hpp"
#include "app/log_pane.hpp"
#include "app/message.hpp"
#include "app/pull_meter.hpp"
#include "app/run_form.hpp"
#include "jobs/job.hpp"
#include "wire/docker_client.hpp"

namespace zarured::app {

// What the window reads the time from: the steady clock, or a test's own.
using Clock = std::function<TimePoint()>;

// The engine watch (jobs::watch_engine) while the window is open. Dropping it stops the watch
// and its event stream.
class EngineWatch {
 public:
  explicit EngineWatch(jobs::StopSource stop) : stop_(std::move(stop)) {}
  EngineWatch(const EngineWatch&) = delete;
  EngineWatch& operator=(const EngineWatch&) = delete;
  ~EngineWatch() { stop_.stop(); }

 private:
  jobs::StopSource stop_;
};

// The container whose pane the Instances page shows: its ID, and where it is in the list.
struct Selection {
  std::string id;
  std::size_t index = 0;
};

// The daemon refused to remove an image because something uses it: its words, and whether the
// window offers "Remove anyway" (the daemon says force goes through, and no running container
// in the window's container list uses the image).
struct RemovalConflict {
  // The image's ID and the name the removal asked for.
  std::string image;
  std::string name;
  std::string words;
  bool can_force = false;
  bool offer_force = false;
};

// All of the window's state. Touched only on the main thread.
struct ZaruredApp {
  ZaruredApp(Channel<Message> channel, wire::DockerClient docker_client, jobs::Executor job_executor);

  MessageSender tx;
  MessageReceiver rx;
  wire::DockerClient docker;
  wire::ImageSummaries images;
  std::vector<wire::ContainerSummary> containers;
  // The Instances page's rows: where the running containers are in `containers`, in list order. Set by
  // apply() together with `containers`, so that a frame draws only the rows in view.
  std::vector<std::size_t> running_containers;
  std::string server_url;
  std::optional<wire::Oauth2Metadata> oauth_meta;
  // The Store page's field: the reference "Do Request" pulls.
  std::string image_reference = "nextcloud:latest";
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
  // Whether the first frame starts the engine watch, which holds the daemon's event stream.
  bool follow_events = true;
  // The page the window shows, for the engine watch's refreshes (they run on the jobs' threads):
  // set by the frame.
  std::shared_ptr<std::atomic<Page>> shown_page = std::make_shared<std::atomic<Page>>(Page::Store);
  // The engine as last found, and the lines made of it, of the container list and of the disk
  // usage: made when a message changes them, never in a frame.
  std::optional<jobs::EngineState> engine;
  std::optional<wire::DiskUsage> disk_usage;
  // How many containers run, once a container list has come.
  std::optional<std::size_t> running_count;
  std::string engine_line;
  std::string images_usage_line;
  std::string containers_usage_line;
  // The last failure of a job the user started ("ACTION failed: WORDS"), drawn at the bottom
  // of the central panel until it is clicked away or another failure replaces it.
  std::optional<std::string> status;
  // The Installed page's "Run..." form while it is open, and how many were opened so far.
  std::optional<RunForm> run_form;
  std::uint64_t run_forms_opened = 0;
  // The Installed page: the daemon's last refusal to remove an image, shown below the list until
  // dismissed; whether "Remove unused" asks its question; what the last one removed.
  std::optional<RemovalConflict> removal_conflict;
  bool prune_asked = false;
  std::optional<std::string> prune_result;
  // How the form's host paths are written: this build's way (tests try the other one).
  HostPaths host_paths = native_host_paths;
  // The Instances page: whether stopped containers are listed too; the selected container;
  // whether its pane asks "Stop and remove" (it asks once, after "Remove").
  bool show_stopped = false;
  std::optional<Selection> selected;
  bool remove_asked = false;
  // The selected container's log, while its pane is shown; whether the pane asks the daemon for it.
  std::optional<LogPane> log;
  bool follow_logs = true;
  // Last, so that it goes first: the watch stops before what its callbacks use goes.
  std::optional<EngineWatch> engine_watch;
};

// The engine line at the top of the central panel, for the engine as `engine` says and the
// daemon at `address`: "Engine 20.10.24+dfsg1, API 1.41, 3 running, images 1.2 GB" (the counts
// once known), "Engine starting", "Engine unreachable at ADDRESS: CAUSE"; empty before the
// engine was asked.
[[nodiscard]] std::string engine_line(const std::optional<jobs::EngineState>& engine, const std::string& address,
                                      std::optional<std::size_t> running, const std::optional<wire::DiskUsage>& usage);

// The lines below the headings of the Installed and Instances pages: "3 images, 1.2 GB" and
// "Writable layers: 24.0 MB"; empty before the disk usage is known.
[[nodiscard]] std::string images_usage_line(const std::optional<wire::DiskUsage>& usage);
[[nodiscard]] std::string containers_usage_line(const std::optional<wire::DiskUsage>& usage);

// The identity provider's base URL the Network page starts with.
[[nodiscard]] std::string default_server_url();

// Builds the application state; background jobs go to `executor`.
// Ends the program with "docker failed" when the Docker client cannot be set up.
[[nodiscard]] std::unique_ptr<ZaruredApp> create_app(jobs::Executor executor);

// The words of the status line for a failure: "ACTION failed: WORDS" ("Run failed: ...").
[[nodiscard]] std::string failure_line(const JobFailed& failure);

// Selects the container at `index` of `containers` (one with an ID): its pane shows, and asks
// nothing yet.
void select_container(ZaruredApp& app, std::size_t index);

// Whether a running container of `app.containers` was created from the image with the ID `image`.
[[nodiscard]] bool used_by_running_container(const ZaruredApp& app, std::string_view image);

// "Removed N images, freed SIZE" (SIZE in decimal units, as the pull line has them).
[[nodiscard]] std::string prune_line(std::size_t removed, std::int64_t freed);

// Starts one more pull: it owns the bar and its line from now on (the bar of an earlier pull
// goes), and its number is returned.
std::uint64_t begin_pull(ZaruredApp& app);

// Applies one message to the state.
void apply(ZaruredApp& app, Message message);

// Applies every waiting message, in the order sent, and closes the log of a pane no longer shown.
void drain_messages(ZaruredApp& app);

}  // namespace zarured::app
