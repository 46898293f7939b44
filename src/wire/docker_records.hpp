#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zarured::wire {

// An image as the daemon's list-images answer describes it, all ten members as the daemon sent
// them. The texts and lists are views into the ImageSummaries that holds the image: they stay
// valid as long as that list does (moving the list keeps them valid too).
struct ImageSummary {
  std::string_view Id;
  std::string_view ParentId;
  std::span<const std::string_view> RepoTags;
  std::span<const std::string_view> RepoDigests;
  std::int64_t Created = 0;
  std::int64_t Size = 0;
  std::int64_t SharedSize = 0;
  std::int64_t VirtualSize = 0;
  // In the daemon's order; a null map reads as empty.
  std::span<const std::pair<std::string_view, std::string_view>> Labels;
  std::int64_t Containers = 0;
};

// A port of a container as the list-containers answer describes it: the container's port and
// protocol, and where the host publishes it (no PublicPort when it does not). The daemon lists
// a port published on every address twice, for 0.0.0.0 and for ::.
struct Port {
  std::optional<std::string> IP;
  std::optional<std::int64_t> PrivatePort;
  std::optional<std::int64_t> PublicPort;
  std::optional<std::string> Type;  // "tcp", "udp", "sctp"
};

// A list of images that owns their texts: every image's texts and lists are kept together in a
// few large blocks instead of a heap block each, so that a long list costs about what its JSON
// does. Copies are deep; a moved list keeps its images' views valid.
class ImageSummaries {
 public:
  ImageSummaries();
  ImageSummaries(ImageSummaries&&) noexcept;
  ImageSummaries& operator=(ImageSummaries&&) noexcept;
  ImageSummaries(const ImageSummaries& other);
  ImageSummaries& operator=(const ImageSummaries& other);
  ~ImageSummaries();

  // Appends `image` with copies of its texts and lists, wherever its views point.
  void push_back(const ImageSummary& image);
  // Gives back the room kept for images not yet added.
  void shrink_to_fit();

  [[nodiscard]] std::size_t size() const noexcept { return images_.size(); }
  [[nodiscard]] bool empty() const noexcept { return images_.empty(); }
  [[nodiscard]] const ImageSummary& operator[](std::size_t index) const noexcept { return images_[index]; }
  [[nodiscard]] const ImageSummary& front() const noexcept { return images_.front(); }
  [[nodiscard]] const ImageSummary& back() const noexcept { return images_.back(); }
  [[nodiscard]] std::vector<ImageSummary>::const_iterator begin() const noexcept { return images_.begin(); }
  [[nodiscard]] std::vector<ImageSummary>::const_iterator end() const noexcept { return images_.end(); }

 private:
  class Texts;
  std::vector<ImageSummary> images_;
  std::unique_ptr<Texts> texts_;
};

// A container as the daemon's list-containers answer describes it; the
// daemon may leave any member out.
// A mount of a container as the list-containers answer describes it: its kind ("volume", "bind",
// "tmpfs") and, for a volume, the volume's name.
struct MountPoint {
  std::optional<std::string> Type;
  std::optional<std::string> Name;
};

struct ContainerSummary {
  std::optional<std::string> Id;
  std::optional<std::vector<std::string>> Names;
  std::optional<std::string> Image;
  std::optional<std::string> ImageID;
  std::optional<std::string> Command;
  std::optional<std::int64_t> Created;
  std::optional<std::string> State;
  std::optional<std::string> Status;  // "Up 3 minutes", "Exited (1) 3 minutes ago"
  std::optional<std::vector<Port>> Ports;
  std::optional<std::vector<MountPoint>> Mounts;
  // In the daemon's order; compose's (com.docker.compose.project, ...) group a project's containers.
  std::optional<std::vector<std::pair<std::string, std::string>>> Labels;
};

// What the daemon's inspect answer says of a container's configuration and its state; the
// members the program reads, each of which the daemon may leave out.
struct InspectedConfig {
  // Whether the container runs with a terminal: its log is then one raw stream.
  std::optional<bool> Tty;
};

struct ContainerState {
  std::optional<std::string> Status;  // "created", "running", "exited", ...
  std::optional<bool> Running;
  std::optional<std::int64_t> ExitCode;
  std::optional<std::string> FinishedAt;  // RFC 3339; "0001-01-01T00:00:00Z" before the first end
};

struct ContainerInspect {
  std::optional<std::string> Id;
  std::optional<InspectedConfig> Config;
  std::optional<ContainerState> State;
};

// The answer to creating a container.
struct ContainerCreateResponse {
  std::string Id;
  std::vector<std::string> Warnings;
};

// What the program reads of an image's inspect answer.
struct ImageInspect {
  std::string Id;
  // The keys of Config.ExposedPorts ("80/tcp"), in the daemon's order; empty when the image
  // exposes none or has no Config.
  std::vector<std::string> ExposedPorts;
};

// A new container's configuration as the create request carries it: what the docker CLI sends
// for `docker run` with these options. Members left at their defaults are not written.
struct ContainerConfig {
  // One host address and port for a container's port: HostIp "" is every address, HostPort ""
  // one the daemon picks.
  struct PortBinding {
    std::string HostIp;
    std::string HostPort;
  };
  struct Restart {
    std::string Name;  // "", "no", "on-failure", "always", "unless-stopped"
    std::int64_t MaximumRetryCount = 0;
  };
  struct Host {
    std::vector<std::string> Binds;  // "HOST:CONTAINER"
    // Keyed by the container's port ("80/tcp"), in the order given.
    std::vector<std::pair<std::string, std::vector<PortBinding>>> PortBindings;
    bool PublishAllPorts = false;
    Restart RestartPolicy;
    bool AutoRemove = false;
  };

  std::string Image;
  std::vector<std::string> Env;           // "KEY=VALUE"
  std::vector<std::string> ExposedPorts;  // "80/tcp"
  Host HostConfig;
};

// One line of the streamed answer to pulling an image.
struct ProgressDetail {
  std::optional<std::int64_t> current;
  std::optional<std::int64_t> total;
};

struct CreateImageInfo {
  std::optional<std::string> id;
  std::optional<std::string> error;
  std::optional<std::string> status;
  std::optional<std::string> progress;
  std::optional<ProgressDetail> progressDetail;
};

// Who an event is about: a container's or an image's ID.
struct EventActor {
  std::optional<std::string> ID;
};

// One event of the daemon's event stream, such as a container that was created or an
// image that was pulled; every member may be absent.
struct EventMessage {
  std::optional<std::string> Type;    // "container", "image", ...
  std::optional<std::string> Action;  // "create", "start", "die", "destroy", "pull", "delete", ...
  std::optional<EventActor> Actor;
};

// One sample of a container's resource use, as the stats stream sends it about once a second;
// the members the program reads, each of which the daemon may leave out (a container that is
// not running gets samples with none of them).
struct CpuUsage {
  std::optional<std::int64_t> total_usage;  // nanoseconds of CPU time, all cores together
};

struct CpuStats {
  std::optional<CpuUsage> cpu_usage;
  std::optional<std::int64_t> system_cpu_usage;  // nanoseconds of the host's CPU time
  std::optional<std::int64_t> online_cpus;
};

struct MemoryStats {
  std::optional<std::int64_t> usage;  // bytes
  std::optional<std::int64_t> limit;  // bytes
};

struct ContainerStats {
  std::optional<std::string> read;  // RFC 3339: when the daemon took the sample
  std::optional<CpuStats> cpu_stats;
  // The sample before, for the CPU share between the two.
  std::optional<CpuStats> precpu_stats;
  std::optional<MemoryStats> memory_stats;
};

// One item of the answer to removing or pruning images: a reference that was untagged, or an
// image or layer that was deleted (layers appear as their chain IDs, like images as "sha256:...").
struct ImageDeleteResponseItem {
  std::optional<std::string> Untagged;
  std::optional<std::string> Deleted;
};

// The daemon refused to remove an image because something uses it (status 409).
struct ImageConflict {
  // The daemon's words, such as "conflict: unable to delete 0123456789ab (cannot be forced) - image
  // is being used by running container 3f1c9a4e5b6d".
  std::string message;
  // Whether the daemon says the removal goes through with force=1: its words say "must force" or
  // "must be forced". An image that a running container uses "cannot be forced".
  bool can_force = false;
};

// What removing an image did: the references untagged and the images and layers deleted, or the
// daemon's refusal.
using ImageRemoval = std::variant<std::vector<ImageDeleteResponseItem>, ImageConflict>;

// The answer to pruning images.
struct ImagePruneResponse {
  // Every reference untagged and every image and layer deleted; a null list (nothing was
  // removed) reads as empty.
  std::vector<ImageDeleteResponseItem> ImagesDeleted;
  // Bytes of disk freed.
  std::int64_t SpaceReclaimed = 0;
};

// One volume of the disk usage answer's `Volumes`, with what the daemon measured of it.
struct VolumeUsage {
  std::string Name;
  // UsageData.Size in bytes; -1: not known (the daemon's own -1, or no UsageData).
  std::int64_t Size = -1;
  // UsageData.RefCount: how many containers use it; -1: not known.
  std::int64_t RefCount = -1;
};

// What the daemon's disk usage answer says about images and containers.
struct DiskUsage {
  // The images' layers on disk, each counted once however many images share it (the docker
  // command line's size of all images), as the daemon sent it.
  std::int64_t LayersSize = 0;
  // How many images and containers the answer lists.
  std::size_t images = 0;
  std::size_t containers = 0;
  // The containers' writable layers together: the sum of their `SizeRw`.
  std::int64_t containers_size_rw = 0;
  // How many volumes the answer lists (none when it has no `Volumes`).
  std::size_t volumes = 0;
  // The sum of their known sizes (`UsageData.Size`; the daemon's -1, or none, adds nothing).
  std::int64_t volumes_size = 0;
  // The sum of `BuildCache[].Size`; `BuilderSize` when the answer has no list (absent or null).
  std::int64_t build_cache_size = 0;
  // Each volume's size and users, in the daemon's order: a daemon before API 1.42 walks every
  // volume for any disk usage answer, and this is what that walk found.
  std::vector<VolumeUsage> volume_usage{};
};

// A volume as the daemon's list-volumes answer describes it. Only `Name` must be there; a text
// left out or null reads as empty.
struct Volume {
  std::string Name;
  std::string Driver;
  std::string Mountpoint;
  std::string CreatedAt;  // RFC 3339 as the daemon sends it; empty when absent
  std::string Scope;      // "local" or "global"
  // In the daemon's order; null reads as empty.
  std::vector<std::pair<std::string, std::string>> Labels;
};

// A network as the daemon's list-networks answer describes it: `Id` and `Name` must be there.
struct NetworkSummary {
  std::string Id;
  std::string Name;
};


// What the disk usage answer says of volumes.
struct VolumeSizes {
  std::vector<VolumeUsage> volumes;  // in the daemon's order
};

// The daemon refused to remove a volume because a container uses it (status 409), running or
// not: its words, such as "remove data: volume is in use - [3f1c9a4e5b6d...]".
struct VolumeConflict {
  std::string message;
};
struct VolumeRemoved {};
using VolumeRemoval = std::variant<VolumeRemoved, VolumeConflict>;

// The answer to pruning volumes: the names removed (a null list reads as empty) and the bytes
// freed.
struct VolumePruneResponse {
  std::vector<std::string> VolumesDeleted;
  std::int64_t SpaceReclaimed = 0;
};

// The answer to pruning the build cache: the IDs of the records removed (a null list reads as
// empty) and the bytes freed.
struct BuildCachePruneResponse {
  std::vector<std::string> CachesDeleted;
  std::int64_t SpaceReclaimed = 0;
};

// The daemon's version answer; the members that may be absent are optional.
struct SystemVersion {
  std::string Version;     // such as "20.10.24+dfsg1"
  std::string ApiVersion;  // the newest API version it serves, such as "1.41"
  std::optional<std::string> MinAPIVersion;
  std::optional<std::string> Os;
  std::optional<std::string> Arch;
  std::optional<std::string> KernelVersion;
};

// The engine answers its ping.
struct EngineUp {
  // Its Api-Version header: the newest API version it serves; empty when it sent none.
  std::string api_version;
};
// The guard in front of the engine answers for it while the engine is starting (status 503).
struct EngineStarting {
  // The guard's words: "the engine is starting".
  std::string message;
};
using PingAnswer = std::variant<EngineUp, EngineStarting>;

}  // namespace zarured::wire
