#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/channel.hpp"
#include "app/engine_update.hpp"
#include "jobs/engine_control.hpp"
#include "jobs/engine_watch.hpp"
#include "wire/container_usage.hpp"
#include "wire/docker_records.hpp"
#include "wire/metadata_document.hpp"

namespace zarured::app {

// Which page the central panel shows.
enum class Page : std::uint8_t { Store = 0, Installed = 1, Instances = 2, Network = 3, Volumes = 4 };

// Bytes of an image pull downloaded so far, and bytes to download.
struct DownloadProgress {
  std::int64_t current = 0;
  std::int64_t total = 0;

  friend bool operator==(const DownloadProgress&, const DownloadProgress&) = default;
};

// The sums of pull number `pull` (ZaruredApp::pulls_started when it was started): the bar takes
// them only from the pull started last.
struct PullProgress {
  std::uint64_t pull = 0;
  DownloadProgress sums;
};

struct ImageList {
  wire::ImageSummaries images;
};

struct ContainerList {
  std::vector<wire::ContainerSummary> containers;
};

struct OauthMeta {
  wire::Oauth2Metadata meta;
};

// A message for one page's own state rather than the shared one: it says so with a member
// `using ForPage = void;`, and pages::deliver hands it to the page that takes it.
template <class T>
concept PageMessage = requires { typename T::ForPage; };

// The ports an image exposes ("80/tcp"), for the opening `form` of the "Run..." form.
struct ExposedPorts {
  using ForPage = void;
  std::uint64_t form = 0;
  std::vector<std::string> ports;
};

// The daemon refused to remove the image with the ID `image` (asked for by `name`) because
// something uses it. The container list fetched after the refusal comes just before it (a
// ContainerList), so that whether a running container uses it is read from the list as it is.
struct ImageRemovalRefused {
  using ForPage = void;
  std::string image;
  std::string name;
  wire::ImageConflict conflict;
};

// "Remove unused" has removed `removed` images and freed `freed` bytes; the list after it comes
// just before it (an ImageList).
struct ImagesPruned {
  using ForPage = void;
  std::size_t removed = 0;
  std::int64_t freed = 0;
};

// The daemon's volumes (GET /volumes), for the Volumes page.
struct VolumeList {
  using ForPage = void;
  std::vector<wire::Volume> volumes;
};

// What /system/df says of the volumes: their sizes and how many containers use each; nothing
// when the request failed (the page asks again).
struct VolumeSizesFound {
  using ForPage = void;
  std::optional<wire::VolumeSizes> sizes;
};

// The daemon refused to remove the volume `name` because a container uses it: its words.
struct VolumeRemovalRefused {
  using ForPage = void;
  std::string name;
  std::string words;
};

// "Remove unused" on the Volumes page removed `removed` volumes and freed `freed` bytes.
struct VolumesPruned {
  using ForPage = void;
  std::size_t removed = 0;
  std::int64_t freed = 0;
};

// "Clean build cache" freed `freed` bytes.
struct BuildCachePruned {
  using ForPage = void;
  std::int64_t freed = 0;
};

// Samples of the containers' resource use came, each with its container's ID (none: the request
// failed), for the Instances page.
struct UsageSampled {
  using ForPage = void;
  std::vector<std::pair<std::string, std::optional<wire::UsageSample>>> samples;
};

// The processes of container `id` (none: the request failed), for the Instances page's pane.
struct ProcessesFound {
  using ForPage = void;
  std::string id;
  std::optional<wire::ContainerTop> top;
};

// What the engine is, as the engine watch last found it.
struct EngineStatus {
  jobs::EngineState state;
};

// "Stop engine" (or the stop of "Restart engine") has ended as `outcome` says.
struct EngineStopEnded {
  jobs::StopOutcome outcome;
};

// The engine's launch of "Start engine" (or "Restart engine") is made; `failure` says why
// not when it could not be.
struct EngineLaunched {
  std::string failure;
};

// The distribution's memory now, as the guard read it there; nothing when it could not.
struct EngineMemoryFound {
  std::optional<jobs::MemoryFigures> figures;
};

// The images' and containers' disk use, fetched with the lists.
struct DiskUsageFound {
  wire::DiskUsage usage;
};

// What a job the user started was doing.
enum class Action : std::uint8_t {
  Run,
  Inspect,
  Start,
  Stop,
  Restart,
  Remove,
  Pull,
  MetadataFetch,
  Prune,
  CleanBuildCache
};

// A job the user started has failed: `words` are its one diagnostic line.
struct JobFailed {
  Action action = Action::Run;
  std::string words;
  // For a pull: its number (PullProgress::pull).
  std::uint64_t pull = 0;
};

// What background jobs hand to the window; the index is the tag.
using Message = std::variant<DownloadProgress, ImageList, ContainerList, OauthMeta, ExposedPorts, JobFailed,
                             PullProgress, ImageRemovalRefused, ImagesPruned, EngineStatus, DiskUsageFound, VolumeList,
                             VolumeSizesFound, VolumeRemovalRefused, VolumesPruned, BuildCachePruned, EngineUpdated,
                             EngineStopEnded, EngineLaunched, EngineMemoryFound, UsageSampled,
                             ProcessesFound>;

using MessageSender = Sender<Message>;
using MessageReceiver = Receiver<Message>;

}  // namespace zarured::app
