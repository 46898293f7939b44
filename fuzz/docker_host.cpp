// DOCKER_HOST as the client reads it. The endpoint is checked against a plain split of the
// text, and the authority it gives must read back as the same endpoint.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "wire/docker_host.hpp"

// Each accepted text goes through two checks: a plain split must give the same host and port, and
// the returned authority must parse back to an equal endpoint. A refused text passes without a
// check.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zarured::wire::read_docker_host;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = read_docker_host(text);
  if (!read.endpoint) {
    return 0;
  }
  const auto& endpoint = *read.endpoint;
  std::string_view rest = text;
  for (const std::string_view scheme : {std::string_view("tcp://"), std::string_view("http://")}) {
    if (rest.starts_with(scheme)) {
      rest.remove_prefix(scheme.size());
      break;
    }
  }
  if (rest.ends_with('/')) {
    rest.remove_suffix(1);
  }
  std::string_view host = rest.substr(0, rest.find(':'));
  std::string_view port = rest.find(':') == std::string_view::npos ? std::string_view() : rest.substr(rest.find(':') + 1);
  // The first colon of a bracketed host lies inside the address, so the split above doesn't hold
  // here. "[::1]:2376" gives host "::1" and port "2376"; "[::1]" leaves the port empty.
  if (rest.starts_with('[')) {
    host = rest.substr(1, rest.find(']') - 1);
    const std::string_view after = rest.substr(rest.find(']') + 1);
    port = after.empty() ? after : after.substr(1);
  }
  // A missing port counts as 2375. Going through a number drops leading zeros, so "02376" is
  // expected as "2376".
  const unsigned expected_port = port.empty() ? 2375U : static_cast<unsigned>(std::stoul(std::string(port)));
  if (endpoint.host != host || endpoint.port != std::to_string(expected_port) || read.authority != endpoint.host_header ||
      expected_port == 0 || expected_port > 65535) {
    std::abort();
  }
  if (read_docker_host("tcp://" + read.authority).endpoint != read.endpoint ||
      read_docker_host(read.authority + "/").endpoint != read.endpoint) {
    std::abort();
  }
  return 0;
}
