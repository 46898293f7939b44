#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zarured::wire {

// An image as the daemon's list-images answer describes it.
struct ImageSummary {
  std::string Id;
  std::string ParentId;
  std::vector<std::string> RepoTags;
  std::vector<std::string> RepoDigests;
  std::int64_t Created = 0;
  std::int64_t Size = 0;
  std::int64_t SharedSize = 0;
  std::int64_t VirtualSize = 0;
  // In the daemon's order; a null map reads as empty.
  std::vector<std::pair<std::string, std::string>> Labels;
  std::int64_t Containers = 0;
};

// A container as the daemon's list-containers answer describes it; the
// daemon may leave any member out.
struct ContainerSummary {
  std::optional<std::string> Id;
  std::optional<std::vector<std::string>> Names;
  std::optional<std::string> Image;
  std::optional<std::string> ImageID;
  std::optional<std::string> Command;
  std::optional<std::int64_t> Created;
  std::optional<std::string> State;
  std::optional<std::string> Status;
};

// What the daemon's inspect answer says of a container's configuration and its state; the
// members the program reads, each of which the daemon may leave out.
struct ContainerConfig {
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
  std::optional<ContainerConfig> Config;
  std::optional<ContainerState> State;
};

// The answer to creating a container.
struct ContainerCreateResponse {
  std::string Id;
  std::vector<std::string> Warnings;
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

}  // namespace zarured::wire
