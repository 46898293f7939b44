#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/channel.hpp"
#include "app/log_store.hpp"
#include "app/message.hpp"
#include "jobs/daemon_lists.hpp"
#include "jobs/follow_logs.hpp"
#include "jobs/job.hpp"
#include "jobs/project_jobs.hpp"
#include "ui/context.hpp"
#include "wire/docker_client.hpp"
#include "wire/docker_records.hpp"
#include "wire/image_reference.hpp"

namespace zarured::app {

// What the stream of a container's log has handed over and the pane has not yet taken: its lines
// made into blocks on the log job's worker, the share of jobs::max_log_bytes_in_flight they hold,
// and how the log ended. The worker adds each batch to the last block while that one is small, so
// that the window takes a few blocks a frame, however many batches came.
class LogMailbox {
 public:
  // Lines the last block takes more of from later batches: what a frame takes of a flood.
  static constexpr std::size_t merge_lines = 4096;

  struct Taken {
    std::vector<LogBlock> blocks;
    jobs::LogShare in_flight;
    std::optional<jobs::LogEnd> end;
  };

  // On the job's worker; false once the pane has gone.
  bool put(jobs::LogBatch&& batch);
  bool put(jobs::LogEnd end);
  // On the window's thread: everything that came, oldest first.
  [[nodiscard]] Taken take();
  // The pane has gone: nothing more is kept.
  void close();

 private:
  std::mutex mutex_;
  Taken waiting_;
  bool closed_ = false;
};

// Blocks of a log that the pane has dropped, on their way back to the log job's worker: it frees
// them when it hands over its next batch, so that the window frees nothing of a flood. They wait
// no longer than the next batch, and only a batch that came makes the pane drop any.
class LogReturns {
 public:
  void put(LogBlock&& block) {
    const std::lock_guard lock(mutex_);
    blocks_.push_back(std::move(block));
  }
  [[nodiscard]] std::vector<LogBlock> take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(blocks_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<LogBlock> blocks_;
};

// The open stream of a container's log (jobs::follow_logs): its updates come through a channel of
// their own, so that nothing of a stream closed before reaches the pane. Dropping it stops the
// stream.
class LogFollow {
 public:
  LogFollow(jobs::StopSource stop, std::shared_ptr<LogMailbox> updates, std::shared_ptr<LogReturns> returns)
      : stop_(std::move(stop)), updates_(std::move(updates)), returns_(std::move(returns)) {}
  LogFollow(const LogFollow&) = delete;
  LogFollow(LogFollow&&) noexcept = default;
  LogFollow& operator=(const LogFollow&) = delete;
  LogFollow& operator=(LogFollow&&) = delete;
  ~LogFollow() {
    stop_.stop();
    if (updates_) {
      updates_->close();
    }
  }

  // Every update that came, oldest first.
  [[nodiscard]] LogMailbox::Taken take() { return updates_->take(); }
  // Where the pane puts the blocks it drops.
  [[nodiscard]] const std::shared_ptr<LogReturns>& returns() const noexcept { return returns_; }

 private:
  jobs::StopSource stop_;
  std::shared_ptr<LogMailbox> updates_;
  std::shared_ptr<LogReturns> returns_;
};

// A compose project's action while it runs (jobs::run_project_step, jobs::remove_project): its
// outcome comes through a channel of its own, to the page that started it. Dropping it leaves
// the action running; its outcome is then dropped.
class ProjectTask {
 public:
  explicit ProjectTask(Receiver<jobs::ProjectOutcome> outcome) : outcome_(std::move(outcome)) {}

  // The outcome, once the action has ended.
  [[nodiscard]] std::optional<jobs::ProjectOutcome> take() {
    std::deque<jobs::ProjectOutcome> came = outcome_.drain();
    if (came.empty()) {
      return std::nullopt;
    }
    return std::move(came.front());
  }

 private:
  Receiver<jobs::ProjectOutcome> outcome_;
};

// The engine watch (jobs::watch_engine) while the window is open. Dropping it stops the watch
// and its event stream.
class EngineWatch {
 public:
  EngineWatch(jobs::StopSource stop, std::shared_ptr<jobs::WantedLists> wanted)
      : stop_(std::move(stop)), wanted_(std::move(wanted)) {}
  EngineWatch(const EngineWatch&) = delete;
  EngineWatch(EngineWatch&&) noexcept = default;
  EngineWatch& operator=(const EngineWatch&) = delete;
  EngineWatch& operator=(EngineWatch&&) = delete;
  ~EngineWatch() { stop_.stop(); }

  // The lists the window shows now besides the always wanted ones: the watch keeps those true.
  void want(jobs::ListSet shown) { wanted_->set(shown | jobs::always_wanted_lists()); }

 private:
  jobs::StopSource stop_;
  std::shared_ptr<jobs::WantedLists> wanted_;
};

// What the pages do: each call starts its job on the window's executor, with copies of what it
// needs, and its result comes back as a Message (and a repaint). A job the user started that
// fails posts JobFailed for the status line. Called on the window's thread; copies are cheap.
class Commands {
 public:
  Commands(wire::DockerClient docker, MessageSender tx, jobs::Executor executor, ui::ContextRef ui);

  // Fetches `list` once: its message (ImageList, ContainerList) comes when it arrives.
  void fetch_list(jobs::DaemonList list) const;

  // "Run": a container of `image` under a fresh name. "Run..." with a whole configuration and a
  // name of the user's (empty: a fresh one).
  void run(std::string image) const;
  void run(std::string name, wire::ContainerConfig config) const;
  // The ports `image` exposes, for the "Run..." form opened as number `form` (ExposedPorts).
  void exposed_ports(std::string image, std::uint64_t form) const;

  void start(std::string id) const;
  void stop(std::string id) const;
  void restart(std::string id) const;
  // With `force` one that runs too (the daemon kills it).
  void remove_container(std::string id, bool force) const;

  // Removes the image with the ID `image` asked for by `name`: the list after it comes as
  // ImageList; a refusal as the container list (ContainerList), then ImageRemovalRefused.
  void remove_image(std::string image, std::string name, bool force) const;
  // "Remove unused": the list after it (ImageList), then what went (ImagesPruned).
  void prune_images() const;
  // Pull number `number` (begin_pull) of `reference`: PullProgress as it goes.
  void pull(wire::ImageReference reference, std::uint64_t number) const;

  // Removes the volume `name`: the list after it (VolumeList), or the daemon's refusal
  // (VolumeRemovalRefused).
  void remove_volume(std::string name) const;
  // "Remove unused" of the Volumes page (`all`: named ones too, API 1.42 and later): the list after
  // it (VolumeList), then what went (VolumesPruned).
  void prune_volumes(bool all) const;
  // The volumes' sizes and users (VolumeSizesFound, empty when the request failed); `typed`: only
  // the volumes', API 1.42 and later.
  void fetch_volume_sizes(bool typed) const;
  // "Clean build cache": what it freed (BuildCachePruned), then the disk usage (DiskUsageFound).
  void prune_build_cache() const;

  // One sample of each container of `ids` (UsageSampled, one for them all); the processes in
  // container `id` (ProcessesFound).
  void sample_usage(std::vector<std::string> ids) const;
  void fetch_processes(std::string id) const;

  // The identity provider's metadata from the base URL `url` (OauthMeta).
  void fetch_metadata(std::string url) const;

  // Follows the log of container `id`, its last `tail` lines first; each arrival asks for a frame.
  [[nodiscard]] LogFollow follow_log(std::string id, std::uint64_t tail) const;
  // The same as `request` says (a merged log's streams: the times, one count of bytes in flight).
  [[nodiscard]] LogFollow follow_log(std::string id, jobs::LogRequest request) const;

  // A compose project's "Start", "Stop", "Restart" on the containers of `waves`, in their order.
  [[nodiscard]] ProjectTask project_step(std::vector<std::vector<jobs::ProjectMember>> waves,
                                         jobs::ProjectStep step) const;
  // A compose project's "Remove": its containers, then its networks, and with `volumes` its volumes.
  [[nodiscard]] ProjectTask remove_project(std::string project, std::vector<std::vector<jobs::ProjectMember>> waves,
                                           bool volumes) const;

  // Stops the engine and ends its distribution's instance (jobs::stop_engine): EngineStopEnded;
  // with `then_start`, the launch follows (EngineLaunched).
  void stop_engine(bool then_start) const;
  // Launches the engine as the start-up does: EngineLaunched.
  void start_engine() const;
  // The distribution's memory now: EngineMemoryFound.
  void fetch_engine_memory() const;

  // Watches the engine until the window closes: its state (EngineStatus) and the lists its events
  // change (the always wanted ones and those want() names; the disk usage) come as messages.
  // `starting`: the engine was just launched, and is asked often until it answers.
  [[nodiscard]] EngineWatch watch_engine(bool starting = false) const;

 private:
  [[nodiscard]] jobs::FailureCallback failed(Action action, std::uint64_t pull = 0) const;
  [[nodiscard]] jobs::Keepalive keep_alive() const;

  wire::DockerClient docker_;
  MessageSender tx_;
  jobs::Executor executor_;
  ui::ContextRef ui_;
};

// The message of a list the daemon sent: ImageList, ContainerList.
[[nodiscard]] Message list_message(jobs::ListContents contents);

}  // namespace zarured::app
