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

// A port of a container as the list-containers answer describes it: the container's port and
// protocol, and where the host publishes it (no PublicPort when it does not). The daemon lists
// a port published on every address twice, for 0.0.0.0 and for ::.
struct Port {
  std::optional<std::string> IP;
  std::optional<std::int64_t> PrivatePort;
  std::optional<std::int64_t> PublicPort;
  std::optional<std::string> Type;  // "tcp", "udp", "sctp"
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
  std::optional<std::string> Status;  // "Up 3 minutes", "Exited (1) 3 minutes ago"
  std::optional<std::vector<Port>> Ports;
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

}  // namespace zarured::wire
