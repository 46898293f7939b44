/*
 * Turns the daemon's container records into what the window shows and asks. Two predicates read
 * the optional state, and port_links makes labelled links from the port records, passing each host
 * address through url_host.
 */
#include "app/containers.hpp"

#include <algorithm>
#include <array>

namespace zarured::app {

namespace {

constexpr std::int64_t highest_port = 65535;

bool valid_port(const std::optional<std::int64_t>& port) { return port && *port >= 1 && *port <= highest_port; }

// Where the host publishes on `ip`, as a URL's host.
std::string url_host(const std::optional<std::string>& ip) {
  constexpr std::array<std::string_view, 5> local{"", "0.0.0.0", "::", "127.0.0.1", "::1"};
  // The match is exact, and a missing address counts as local too.
  if (!ip || std::find(local.begin(), local.end(), *ip) != local.end()) {
    return "localhost";
  }
  // An IPv6 address needs brackets in a URL, or its colons would run into the port's: "fe80::1"
  // becomes "[fe80::1]".
  return ip->find(':') != std::string::npos ? "[" + *ip + "]" : *ip;
}

}  // namespace

bool is_running(const wire::ContainerSummary& container) {
  return !container.State || *container.State == "running";
}

bool removal_needs_force(const wire::ContainerSummary& container) {
  return !container.State || *container.State == "running" || *container.State == "paused" ||
         *container.State == "restarting";
}

std::vector<PortLink> port_links(const std::vector<wire::Port>& ports) {
  std::vector<PortLink> links;
  for (const wire::Port& port : ports) {
    // Both ports are checked here because they are dereferenced below.
    if (port.Type != "tcp" || !valid_port(port.PublicPort) || !valid_port(port.PrivatePort)) {
      continue;
    }
    const std::string authority = url_host(port.IP) + ":" + std::to_string(*port.PublicPort);
    PortLink link{authority + " -> " + std::to_string(*port.PrivatePort) + "/tcp", "http://" + authority + "/"};
    // Labels hold both ports, so 8080 to 80 and 8080 to 81 stay two links.
    const bool twin = std::any_of(links.begin(), links.end(), [&link](const PortLink& l) { return l.label == link.label; });
    if (!twin) {
      links.push_back(std::move(link));
    }
  }
  return links;
}

}  // namespace zarured::app
