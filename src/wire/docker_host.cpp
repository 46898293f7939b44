#include "wire/docker_host.hpp"

#include <charconv>
#include <utility>

#include <boost/url/ipv6_address.hpp>

namespace zarured::wire {

namespace {

// Letters, digits, "-", "." and "_": host names and IPv4 addresses. Anything else
// (user information, percent escapes, spaces) makes no valid address.
bool is_host_name(std::string_view host) {
  if (host.empty()) {
    return false;
  }
  for (const char c : host) {
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alnum && c != '-' && c != '.' && c != '_') {
      return false;
    }
  }
  return true;
}

// The port's number; nothing unless it is 1 to 65535 in decimal digits alone.
std::optional<unsigned> port_number(std::string_view text) {
  if (text.empty() || text.size() > 5) {
    return std::nullopt;
  }
  unsigned number = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (ec != std::errc{} || end != text.data() + text.size() || number == 0 || number > 65535) {
    return std::nullopt;
  }
  return number;
}

// The address without a leading "tcp://" or "http://", and whether it had one.
std::pair<std::string_view, bool> without_scheme(std::string_view address) {
  for (const std::string_view scheme : {std::string_view("tcp://"), std::string_view("http://")}) {
    if (address.starts_with(scheme)) {
      return {address.substr(scheme.size()), true};
    }
  }
  return {address, false};
}

struct HostAndPort {
  std::string_view host;  // an IPv6 literal without its brackets
  std::string_view port;  // the text after ":", empty when there is none
  bool bracketed = false;
};

// Splits "host", "host:port", "[v6]" or "[v6]:port"; nothing when the host is no host
// name or IPv6 address, or something other than ":" and the port follows it.
std::optional<HostAndPort> split_host(std::string_view text) {
  HostAndPort out;
  std::string_view after_host;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) {
      return std::nullopt;
    }
    out.host = text.substr(1, close - 1);
    out.bracketed = true;
    after_host = text.substr(close + 1);
    if (boost::urls::parse_ipv6_address(out.host).has_error()) {
      return std::nullopt;
    }
  } else {
    const auto colon = text.find(':');
    out.host = text.substr(0, colon);
    after_host = colon == std::string_view::npos ? std::string_view() : text.substr(colon);
    if (!is_host_name(out.host)) {
      return std::nullopt;
    }
  }
  if (!after_host.empty()) {
    if (after_host.front() != ':') {
      return std::nullopt;
    }
    out.port = after_host.substr(1);
  }
  return out;
}

}  // namespace

DockerAddress read_docker_host(std::string_view address) {
  auto [rest, schemed] = without_scheme(address);
  DockerAddress out{std::string(rest), std::nullopt};
  if (!schemed && rest.find("://") != std::string_view::npos) {
    return out;  // unix://, ssh://, npipe:// and the like
  }
  if (rest.ends_with('/')) {
    rest.remove_suffix(1);
  }
  const auto parts = split_host(rest);
  if (!parts) {
    return out;
  }
  const auto port = parts->port.empty() ? std::optional<unsigned>(default_docker_port) : port_number(parts->port);
  if (!port) {
    return out;
  }
  Endpoint endpoint{std::string(parts->host), std::to_string(*port), {}};
  endpoint.host_header = (parts->bracketed ? "[" + endpoint.host + "]" : endpoint.host) + ":" + endpoint.port;
  out.authority = endpoint.host_header;
  out.endpoint = std::move(endpoint);
  return out;
}

}  // namespace zarured::wire
