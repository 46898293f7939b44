#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "wire/docker_records.hpp"

namespace zarured::app {

// Whether the Instances page lists the container while "Show stopped" is off: its state is
// absent or exactly "running" (no case folding, no trimming).
[[nodiscard]] bool is_running(const wire::ContainerSummary& container);

// Whether the daemon removes the container only with force=1, killing it: one that runs, is
// paused or restarts (or whose state is unknown). The pane asks before it removes such a one.
[[nodiscard]] bool removal_needs_force(const wire::ContainerSummary& container);

// A published TCP port as the pane links it: "localhost:8080 -> 80/tcp", opening
// "http://localhost:8080/".
struct PortLink {
  std::string label;
  std::string url;
};

// The links of a container's published TCP ports, in the daemon's order. A port published on
// every address, or on loopback, is reached at localhost, and the daemon's twins of it (for
// 0.0.0.0 and ::) make one link; one published on another address is reached there. Ports the
// host does not publish, and UDP and SCTP ports, make none.
[[nodiscard]] std::vector<PortLink> port_links(const std::vector<wire::Port>& ports);

}  // namespace zarured::app
