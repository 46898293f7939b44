#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "jobs/daemon_lists.hpp"
#include "jobs/job.hpp"
#include "wire/docker_client.hpp"
#include "wire/docker_records.hpp"
#include "wire/image_reference.hpp"

namespace zarured::jobs {

// One layer's download state as the daemon last reported it; also the sums
// over every layer of a pull.
struct Progress {
  std::int64_t current = 0;
  std::int64_t total = 0;

  friend bool operator==(const Progress&, const Progress&) = default;
};

// The layers of one image pull, keyed by the exact layer id.
class DownloadTable {
 public:
  // Applies one pull record. A record without `id` or `status` changes nothing
  // and yields nothing; any other yields the sums over every layer seen so far.
  // "Downloading" replaces the layer's counts with the record's (absent = 0);
  // "Download complete" raises a known layer's current to its total; every
  // other status changes nothing.
  [[nodiscard]] std::optional<Progress> apply(const wire::CreateImageInfo& record);

  // The pull has ended without a failure: every layer counts as downloaded
  // (current = total). Returns the sums then.
  [[nodiscard]] Progress complete();

 private:
  [[nodiscard]] Progress sums() const;

  std::unordered_map<std::string, Progress> layers_;
};

// Lists every image once; on success hands the list to `done`. A failed
// request is dropped without a word.
[[nodiscard]] Job get_image_list(wire::DockerClient docker, ResultCallback<wire::ImageSummaries> done);

// Lists every container, stopped ones too; otherwise as get_image_list.
[[nodiscard]] Job get_container_list(wire::DockerClient docker,
                                     ResultCallback<std::vector<wire::ContainerSummary>> done);

// Creates a container from `image` under a fresh random UUID name and starts
// it by that name. Writes "Run container: NAME" to standard output before any
// request. A failed request ends the job with the client's description.
// Reports no result; `kept` lives until the job ends.
[[nodiscard]] Job run_container(wire::DockerClient docker, std::string image, Keepalive kept);

// Containers and their images (the Run... form, the Instances pane). Each ends the job with
// the client's description when its request fails; those that report no result hold `kept`
// until they end.

// The same with a whole configuration and a name of the user's (none: a fresh random UUID).
[[nodiscard]] Job run_container(wire::DockerClient docker, std::string name, wire::ContainerConfig config,
                                Keepalive kept);

// Reads the ports `image` exposes ("80/tcp", in the daemon's order) and hands them to `done`.
[[nodiscard]] Job get_exposed_ports(wire::DockerClient docker, std::string image,
                                    ResultCallback<std::vector<std::string>> done);

// Starts the container with the ID `id` (one that runs already: nothing happens).
[[nodiscard]] Job start_container(wire::DockerClient docker, std::string id, Keepalive kept);

// Stops the container with the ID `id` and ends once the daemon has stopped it (or found it
// stopped already).
[[nodiscard]] Job stop_container(wire::DockerClient docker, std::string id, Keepalive kept);

// Stops the container with the ID `id` when it runs, then starts it.
[[nodiscard]] Job restart_container(wire::DockerClient docker, std::string id, Keepalive kept);

// Removes the container with the ID `id`; with `force`, one that runs too (the daemon kills it).
[[nodiscard]] Job remove_container(wire::DockerClient docker, std::string id, bool force, Keepalive kept);

// The shortest time from the start of one refresh to the next: a burst of events (the
// removal of a hundred containers) costs at most four lists a second.
inline constexpr std::chrono::milliseconds refresh_gap{250};
// After a refresh, the next one waits this many times as long as it took: a refresh of a long
// list (10,000 images) then costs the window at most a twentieth of its time however many
// events come.
inline constexpr int refresh_cost_factor = 20;
// ... but never longer than this from the start of one refresh to the next, so that a change
// still shows within two seconds of its event (the refresh itself takes the rest).
inline constexpr std::chrono::milliseconds longest_refresh_gap{1500};

// The gap between the starts of two refreshes after one that took `cost`: refresh_gap, grown
// with the cost, at most longest_refresh_gap.
[[nodiscard]] std::chrono::steady_clock::duration gap_after(std::chrono::steady_clock::duration cost);

// What the events since the last refresh were about.
struct Changes {
  // The lists they may have changed.
  ListSet lists;
  // Whether they may have changed the disk usage: anything but an image tagged or untagged.
  bool disk = false;

  [[nodiscard]] bool any() const { return lists.any() || disk; }
  friend bool operator==(const Changes&, const Changes&) = default;
};

// What follow_events keeps refreshes apart by: the time now, and a wait for a later time.
class RefreshClock {
 public:
  virtual ~RefreshClock() = default;
  [[nodiscard]] virtual std::chrono::steady_clock::time_point now() = 0;
  // Resumes the awaiting job, on its executor, at `when` or later.
  [[nodiscard]] virtual boost::asio::awaitable<void> wait_until(std::chrono::steady_clock::time_point when) = 0;
};

// The steady clock, waited for with a timer.
[[nodiscard]] std::shared_ptr<RefreshClock> steady_refresh_clock();

// Follows the daemon's image and container events until `stop` is called or the stream ends
// (the daemon has gone), and keeps lists true through `refresh`, a job that fetches what the
// changes it is given touch: once the stream is open (what happened before is then in the
// lists; everything changed), and after events. Only one refresh runs at a time, and one
// starts at most every gap_after(what the last one took) by `clock`; while events keep coming
// (no quiet spell of refresh_gap between two refreshes, by the steady clock) the gap doubles
// each time, up to longest_refresh_gap, and it is back to gap_after after a quiet spell. The events that arrive
// meanwhile are all covered by the next one. The job waits for events without a time limit;
// a request that fails, or a stream that breaks, ends it without a word (as a list job ends).
[[nodiscard]] Job follow_events(wire::DockerClient docker, StopSource stop, std::function<Job(Changes)> refresh,
                                std::shared_ptr<RefreshClock> clock = steady_refresh_clock());
// The same with one refresh for every change.
[[nodiscard]] Job follow_events(wire::DockerClient docker, StopSource stop, std::function<Job()> refresh,
                                std::shared_ptr<RefreshClock> clock = steady_refresh_clock());

// Where refresh_lists hands what it fetched.
struct ListRefresh {
  // The lists the window wants kept true now (a list no page shows waits until one does).
  std::shared_ptr<const WantedLists> wanted;
  ResultCallback<ListContents> list;
  ResultCallback<wire::DiskUsage> disk_usage;
};

// Fetches what `changes` touch: each changed list that is wanted, then the disk usage when it may
// have changed; each goes to its callback as it comes. A failed request is dropped without a word
// (the next refresh tries again), as the list jobs do.
[[nodiscard]] Job refresh_lists(wire::DockerClient docker, ListRefresh to, Changes changes);

// Pulls nextcloud:latest and hands `done` the summed (current, total) of the
// download after every record that names a layer and a status, and once more
// when the stream ends without a failure, with every layer complete. A failure
// item ends the job with its words.
[[nodiscard]] Job do_req(wire::DockerClient docker, ResultCallback<Progress> done);

// The same for any reference, as read_image_reference reads it.
[[nodiscard]] Job pull_image(wire::DockerClient docker, wire::ImageReference reference, ResultCallback<Progress> done);

// The daemon's refusal to remove an image, and its container list fetched after it: what tells
// whether a running container uses the image.
struct RemovalRefused {
  wire::ImageConflict conflict;
  std::vector<wire::ContainerSummary> containers;
};

// Removes the image `name` (a reference or an image ID), with force=1 when `force`, then hands
// `removed` the image list after it. When the daemon refuses because something uses the image,
// hands `refused` its words with the container list instead. A failed request ends the job with
// the client's description.
[[nodiscard]] Job remove_image(wire::DockerClient docker, std::string name, bool force,
                               ResultCallback<wire::ImageSummaries> removed, ResultCallback<RemovalRefused> refused);

// What removing every unused image did: how many images went (the deleted IDs that were in the
// list before), the bytes freed, and the list after.
struct PruneOutcome {
  std::size_t removed = 0;
  std::int64_t freed = 0;
  wire::ImageSummaries images;
};

// Removes every image that no container uses, tagged or not (DockerClient::prune_images), and
// hands `done` what went. A failed request ends the job with the client's description.
[[nodiscard]] Job prune_images(wire::DockerClient docker, ResultCallback<PruneOutcome> done);

// Removes the volume `name`, then hands `removed` the volume list after it; when a container uses
// it, hands `refused` the daemon's words instead. A failed request ends the job with the client's
// description.
[[nodiscard]] Job remove_volume(wire::DockerClient docker, std::string name,
                                ResultCallback<std::vector<wire::Volume>> removed, ResultCallback<std::string> refused);

// What removing the unused volumes did: how many went and the bytes freed, and the list after.
struct VolumePruneOutcome {
  std::size_t removed = 0;
  std::int64_t freed = 0;
  std::vector<wire::Volume> volumes;
};

// Removes every volume no container uses (named ones too: `all`, for a daemon of API 1.42 and
// later, which otherwise keeps them) and hands `done` what went.
[[nodiscard]] Job prune_volumes(wire::DockerClient docker, bool all, ResultCallback<VolumePruneOutcome> done);

// The volumes' sizes and users from /system/df (`typed`: only the volumes', API 1.42 and later);
// nothing when the request fails, so that the asker may ask again.
[[nodiscard]] Job get_volume_sizes(wire::DockerClient docker, bool typed,
                                   ResultCallback<std::optional<wire::VolumeSizes>> done);

// Removes the build cache and hands `done` the bytes freed, then the disk usage after it.
[[nodiscard]] Job prune_build_cache(wire::DockerClient docker, ResultCallback<std::int64_t> freed,
                                    ResultCallback<wire::DiskUsage> usage);

}  // namespace zarured::jobs
