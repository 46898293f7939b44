#pragma once

// The Docker daemon's address (DOCKER_HOST) read as the Docker command-line
// tools read a plain TCP address. No I/O.

#include <optional>
#include <string>
#include <string_view>

namespace zarured::wire {

// Where requests go.
struct Endpoint {
  std::string host;         // for the resolver: an IPv6 literal without brackets
  std::string port;         // decimal, 1 to 65535
  std::string host_header;  // "host:port", an IPv6 literal in brackets

  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// The port of a TCP address that names none: the Docker tools' convention for plain HTTP.
inline constexpr unsigned default_docker_port = 2375;

struct DockerAddress {
  // "host:port" of a valid address; otherwise the text without a leading "tcp://" or "http://".
  std::string authority;
  // Nothing when the address gives no valid URL: every request then fails before anything is sent.
  std::optional<Endpoint> endpoint;
};

// Accepts "tcp://", "http://" or no scheme, then a host name, an IPv4 address or
// an IPv6 address in brackets, then optionally ":" and a port (2375 when absent
// or empty), then optionally one "/". Anything else (user information, another
// scheme, a path, a query, junk after the port) gives no endpoint.
[[nodiscard]] DockerAddress read_docker_host(std::string_view address);

}  // namespace zarured::wire
