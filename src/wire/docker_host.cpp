#include "wire/docker_host.hpp"

#include <charconv>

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

}  // namespace

DockerAddress read_docker_host(std::string_view address) {
  std::string_view rest = address;
  bool schemed = false;
  for (const std::string_view scheme : {std::string_view("tcp://"), std::string_view("http://")}) {
    if (rest.starts_with(scheme)) {
      rest.remove_prefix(scheme.size());
      schemed = true;
      break;
    }
  }
  DockerAddress out{std::string(rest), std::nullopt};
  if (!schemed && rest.find("://") != std::string_view::npos) {
    return out;  // unix://, ssh://, npipe:// and the like
  }
  if (rest.ends_with('/')) {
    rest.remove_suffix(1);
  }

  std::string_view host;
  std::string_view after_host;
  bool bracketed = false;
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) {
      return out;
    }
    host = rest.substr(1, close - 1);
    after_host = rest.substr(close + 1);
    bracketed = true;
    if (boost::urls::parse_ipv6_address(host).has_error()) {
      return out;
    }
  } else {
    const auto colon = rest.find(':');
    host = rest.substr(0, colon);
    after_host = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
    if (!is_host_name(host)) {
      return out;
    }
  }

  unsigned port = default_docker_port;
  if (!after_host.empty()) {
    if (after_host.front() != ':') {
      return out;
    }
    after_host.remove_prefix(1);
    if (!after_host.empty()) {
      const auto number = port_number(after_host);
      if (!number) {
        return out;
      }
      port = *number;
    }
  }

  Endpoint endpoint{std::string(host), std::to_string(port), {}};
  endpoint.host_header = (bracketed ? "[" + endpoint.host + "]" : endpoint.host) + ":" + endpoint.port;
  out.authority = endpoint.host_header;
  out.endpoint = std::move(endpoint);
  return out;
}

}  // namespace zarured::wire
