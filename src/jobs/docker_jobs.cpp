#include "jobs/docker_jobs.hpp"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include "platform/output.hpp"
#include "wire/saturating.hpp"
#include "wire/use_tuple.hpp"

namespace zarured::jobs {

std::optional<Progress> DownloadTable::apply(const wire::CreateImageInfo& record) {
  if (!record.id || !record.status) {
    return std::nullopt;
  }
  const std::string& status = *record.status;
  if (status == "Downloading") {
    Progress layer;
    if (record.progressDetail) {
      layer.current = record.progressDetail->current.value_or(0);
      layer.total = record.progressDetail->total.value_or(0);
    }
    layers_.insert_or_assign(*record.id, layer);
  } else if (status == "Download complete") {
    if (auto found = layers_.find(*record.id); found != layers_.end()) {
      found->second.current = found->second.total;
    }
  }
  return sums();
}

Progress DownloadTable::complete() {
  for (auto& [id, layer] : layers_) {
    layer.current = layer.total;
  }
  return sums();
}

Progress DownloadTable::sums() const {
  Progress sums;
  for (const auto& [id, layer] : layers_) {
    sums.current = wire::saturating_add(sums.current, layer.current);
    sums.total = wire::saturating_add(sums.total, layer.total);
  }
  return sums;
}

Job get_image_list(wire::DockerClient docker, ResultCallback<wire::ImageSummaries> done) {
  return get_list(std::move(docker), DaemonList::Images, [done = std::move(done)](ListContents contents) {
    done(std::get<wire::ImageSummaries>(std::move(contents)));
  });
}

Job get_container_list(wire::DockerClient docker, ResultCallback<std::vector<wire::ContainerSummary>> done) {
  return get_list(std::move(docker), DaemonList::Containers, [done = std::move(done)](ListContents contents) {
    done(std::get<std::vector<wire::ContainerSummary>>(std::move(contents)));
  });
}

Job run_container(wire::DockerClient docker, std::string image, Keepalive kept) {
  // A config of the image alone makes the create request's body {"Image": image}.
  wire::ContainerConfig config;
  config.Image = std::move(image);
  return run_container(std::move(docker), std::string(), std::move(config), std::move(kept));
}

// Containers and their images. `kept` lives in the coroutine frame until the job ends.

Job run_container(wire::DockerClient docker, std::string name, wire::ContainerConfig config,
                  [[maybe_unused]] Keepalive kept) {
  if (name.empty()) {
    name = boost::uuids::to_string(boost::uuids::random_generator()());
  }
  platform::progress_line("Run container: " + name);
  (void)co_await docker.create_container(name, std::move(config));
  // The start goes by the name given at creation; the create answer's Id is not needed.
  co_await docker.start_container(name);
}

Job get_exposed_ports(wire::DockerClient docker, std::string image, ResultCallback<std::vector<std::string>> done) {
  wire::ImageInspect inspected = co_await docker.inspect_image(std::move(image));
  done(std::move(inspected.ExposedPorts));
}

Job start_container(wire::DockerClient docker, std::string id, [[maybe_unused]] Keepalive kept) {
  co_await docker.start_container(std::move(id));
}

Job stop_container(wire::DockerClient docker, std::string id, [[maybe_unused]] Keepalive kept) {
  co_await docker.stop_container(std::move(id));
}

Job restart_container(wire::DockerClient docker, std::string id, [[maybe_unused]] Keepalive kept) {
  co_await docker.restart_container(std::move(id));
}

Job remove_container(wire::DockerClient docker, std::string id, bool force, [[maybe_unused]] Keepalive kept) {
  co_await docker.remove_container(std::move(id), force);
}

namespace {

namespace asio = boost::asio;
using Clock = std::chrono::steady_clock;
using wire::use_tuple;

class SteadyRefreshClock final : public RefreshClock {
 public:
  Clock::time_point now() override { return Clock::now(); }
  asio::awaitable<void> wait_until(Clock::time_point when) override {
    asio::steady_timer timer(co_await asio::this_coro::executor, when);
    co_await timer.async_wait(use_tuple);
  }
};

// What the two halves of follow_events share, on the job's strand only.
struct Following {
  explicit Following(const asio::any_io_executor& executor) : wake(executor, Clock::time_point::max()) {}

  wire::EventStream stream;
  // Cancelled to wake the refresher: an event came, or the stream ended.
  asio::steady_timer wake;
  // What the events since the last refresh started were about.
  Changes pending;
  bool ended = false;

  [[nodiscard]] bool stale() const { return pending.any(); }

  void end() {
    ended = true;
    stream.close();
    wake.cancel();
  }
};

// Reads events until the stream ends or is closed; each marks the list stale.
asio::awaitable<void> read_events(std::shared_ptr<Following> following) {
  try {
    while (!following->ended) {
      const auto event = co_await following->stream.next();
      if (!event) {
        break;
      }
      // An event of a type no list names (a daemon that does not filter) may touch any list.
      following->pending.lists |= lists_changed_by(event->Type.value_or(""));
      // A tag is a name: the layers on disk stay as they were.
      const bool renamed = event->Type == "image" && (event->Action == "tag" || event->Action == "untag");
      following->pending.disk = following->pending.disk || !renamed;
      following->wake.cancel();
    }
  } catch (const wire::DockerError&) {
    // A broken stream ends the following, as a failed list request ends a list job.
  }
  following->end();
}

// Opens the event stream; false when it cannot be opened or the following ended meanwhile.
asio::awaitable<bool> open_events(const wire::DockerClient& docker, Following& following) {
  try {
    // The events of the types the lists name, and no others.
    wire::EventStream opened = co_await docker.events(list_event_types());
    following.stream = std::move(opened);
  } catch (const wire::DockerError&) {
    co_return false;
  }
  co_return !following.ended;
}

// Refreshes at once, then after events until the following ends: one refresh at a time,
// one start at most every gap_after(the last one's cost).
asio::awaitable<void> keep_refreshing(Following& following, const std::function<Job(Changes)>& refresh,
                                      RefreshClock& clock) {
  following.pending = Changes{.lists = ListSet().set(), .disk = true};
  std::optional<Clock::time_point> last_start;
  // The gap after the last refresh by its cost alone, and widened for a storm.
  Clock::duration cost_gap = refresh_gap;
  Clock::duration storm_gap = refresh_gap;
  // Whether the list was true for a quiet spell since the last refresh: events that come then
  // start anew, not as part of a storm.
  bool idled = true;
  while (!following.ended) {
    if (!following.stale()) {
      // Until an event comes or the stream ends. A storm's events come milliseconds apart; a
      // quiet spell of a whole refresh_gap ends it.
      const Clock::time_point quiet_from = Clock::now();
      following.wake.expires_at(Clock::time_point::max());
      co_await following.wake.async_wait(use_tuple);
      idled = idled || Clock::now() - quiet_from >= refresh_gap;
      continue;
    }
    const std::optional<Clock::time_point> next_start =
        last_start ? std::optional(*last_start + (idled ? cost_gap : storm_gap)) : std::nullopt;
    if (next_start && clock.now() < *next_start) {
      co_await clock.wait_until(*next_start);
      continue;
    }
    const Changes changes = std::exchange(following.pending, Changes{});
    const Clock::time_point started = clock.now();
    try {
      co_await refresh(changes);
    } catch (...) {
      following.end();
      throw;
    }
    cost_gap = gap_after(clock.now() - started);
    // Should events come on without a quiet spell, a storm: the gap widens until it ends.
    storm_gap = idled ? cost_gap : std::min<Clock::duration>(std::max(cost_gap, storm_gap * 2), longest_refresh_gap);
    idled = false;
    last_start = started;
  }
}

}  // namespace

std::shared_ptr<RefreshClock> steady_refresh_clock() { return std::make_shared<SteadyRefreshClock>(); }

Clock::duration gap_after(Clock::duration cost) {
  const Clock::duration longest = longest_refresh_gap;
  // Costs come from a clock: one beyond any gap is the longest gap, without overflow.
  if (cost >= longest / refresh_cost_factor) {
    return longest;
  }
  return std::max<Clock::duration>(refresh_gap, cost * refresh_cost_factor);
}

Job follow_events(wire::DockerClient docker, StopSource stop, std::function<Job()> refresh,
                  std::shared_ptr<RefreshClock> clock) {
  return follow_events(
      std::move(docker), std::move(stop), [refresh = std::move(refresh)](Changes) { return refresh(); },
      std::move(clock));
}

Job follow_events(wire::DockerClient docker, StopSource stop, std::function<Job(Changes)> refresh,
                  std::shared_ptr<RefreshClock> clock) {
  if (stop.stopped()) {
    co_return;
  }
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto following = std::make_shared<Following>(executor);
  // The stop comes from the window: the following ends on the job's strand.
  const StopOnStrand ended_on_stop(stop, executor, following, [](Following& alive) { alive.end(); });
  if (!co_await open_events(docker, *following)) {
    co_return;
  }
  asio::co_spawn(executor, read_events(following),
                 [](const std::exception_ptr& failure) { report_failure(failure); });
  // The stream is open: a list taken now misses nothing.
  co_await keep_refreshing(*following, refresh, *clock);
}

Job refresh_lists(wire::DockerClient docker, ListRefresh to, Changes changes) {
  try {
    const ListSet wanted = changes.lists & to.wanted->get();
    for (const DaemonListRow& row : daemon_lists()) {
      if (contains(wanted, row.list)) {
        ListContents contents = co_await row.fetch(docker);
        to.list(std::move(contents));
      }
    }
    if (changes.disk) {
      const wire::DiskUsage usage = co_await docker.disk_usage();
      to.disk_usage(usage);
    }
  } catch (const wire::DockerError&) {
    // What came is shown; the next refresh asks again.
  }
}

Job do_req(wire::DockerClient docker, ResultCallback<Progress> done) {
  return pull_image(std::move(docker), wire::ImageReference{"nextcloud", "latest"}, std::move(done));
}

Job pull_image(wire::DockerClient docker, wire::ImageReference reference, ResultCallback<Progress> done) {
  DownloadTable table;
  // A named value, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
  wire::CreateImageOptions options{.fromImage = std::move(reference.fromImage),
                                   .fromSrc = "",
                                   .repo = "",
                                   .tag = std::move(reference.tag),
                                   .platform = ""};
  auto pull = co_await docker.create_image(std::move(options));
  for (;;) {
    auto item = co_await pull.next();
    if (!item) {
      // The daemon may pass on only the latest progress of a layer to a slow reader, so a
      // finished pull may lack some "Download complete": the end of the stream says it.
      done(table.complete());
      co_return;
    }
    if (const auto* failure = std::get_if<wire::PullFailure>(&*item)) {
      throw JobFailure(failure->message);
    }
    if (auto sums = table.apply(std::get<wire::CreateImageInfo>(*item))) {
      done(*sums);
    }
  }
}

Job remove_image(wire::DockerClient docker, std::string name, bool force,
                 ResultCallback<wire::ImageSummaries> removed, ResultCallback<RemovalRefused> refused) {
  wire::ImageRemoval removal = co_await docker.remove_image(std::move(name), force);
  if (auto* conflict = std::get_if<wire::ImageConflict>(&removal)) {
    RemovalRefused answer{std::move(*conflict), {}};
    // Whether a running container uses the image is told by the containers as they are now.
    answer.containers = co_await docker.list_containers();
    refused(std::move(answer));
    co_return;
  }
  wire::ImageSummaries after = co_await docker.list_images();
  removed(std::move(after));
}

Job prune_images(wire::DockerClient docker, ResultCallback<PruneOutcome> done) {
  // The answer names layers besides images: the images are the deleted IDs that were listed.
  std::unordered_set<std::string> listed;
  {
    const wire::ImageSummaries before = co_await docker.list_images();
    for (const wire::ImageSummary& image : before) {
      listed.emplace(image.Id);
    }
  }
  const wire::ImagePruneResponse pruned = co_await docker.prune_images();
  PruneOutcome outcome;
  outcome.freed = pruned.SpaceReclaimed;
  for (const wire::ImageDeleteResponseItem& item : pruned.ImagesDeleted) {
    if (item.Deleted && listed.contains(*item.Deleted)) {
      ++outcome.removed;
    }
  }
  outcome.images = co_await docker.list_images();
  done(std::move(outcome));
}

Job remove_volume(wire::DockerClient docker, std::string name, ResultCallback<std::vector<wire::Volume>> removed,
                  ResultCallback<std::string> refused) {
  wire::VolumeRemoval removal = co_await docker.remove_volume(std::move(name));
  if (auto* conflict = std::get_if<wire::VolumeConflict>(&removal)) {
    refused(std::move(conflict->message));
    co_return;
  }
  std::vector<wire::Volume> after = co_await docker.list_volumes();
  removed(std::move(after));
}

Job prune_volumes(wire::DockerClient docker, bool all, ResultCallback<VolumePruneOutcome> done) {
  const wire::VolumePruneResponse pruned = co_await docker.prune_volumes(all);
  VolumePruneOutcome outcome{pruned.VolumesDeleted.size(), pruned.SpaceReclaimed, {}};
  outcome.volumes = co_await docker.list_volumes();
  done(std::move(outcome));
}

Job get_volume_sizes(wire::DockerClient docker, bool typed, ResultCallback<std::optional<wire::VolumeSizes>> done) {
  std::optional<wire::VolumeSizes> sizes;
  try {
    sizes = co_await docker.volume_sizes(typed);
  } catch (const wire::DockerError&) {
    // The page shows what it had and asks again.
  }
  done(std::move(sizes));
}

Job prune_build_cache(wire::DockerClient docker, ResultCallback<std::int64_t> freed,
                      ResultCallback<wire::DiskUsage> usage) {
  const wire::BuildCachePruneResponse pruned = co_await docker.prune_build_cache();
  freed(pruned.SpaceReclaimed);
  const wire::DiskUsage after = co_await docker.disk_usage();
  usage(after);
}

}  // namespace zarured::jobs
