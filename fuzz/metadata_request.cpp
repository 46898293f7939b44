// The metadata request derived from the text a user types as base URL. The host is checked
// against a plain split of the text, not against a URL parser like the one under test.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "wire/metadata_request.hpp"

namespace {

constexpr std::string_view well_known = "/.well-known/oauth-authorization-server";

// The host as typed: after "://" (when there is one) up to the first "/", "?" or "#", without
// what comes up to the last "@", and without ":" and the port.
std::string_view plain_host(std::string_view text) {
  std::string_view authority = text;
  if (const auto separator = text.find("://"); separator != std::string_view::npos) {
    authority = text.substr(separator + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
  }
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (authority.starts_with('[')) {
    return authority.substr(0, authority.find(']') + 1);
  }
  return authority.substr(0, authority.find(':'));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto derived = zarured::wire::metadata_request_for(text);
  const auto* request = std::get_if<zarured::wire::MetadataRequest>(&derived);
  if (request == nullptr) {
    if (std::get<std::string>(derived).empty()) {
      std::abort();
    }
    return 0;
  }
  const std::string_view host = plain_host(text);
  if (text.starts_with('/') || host.empty() || request->host_header != host || request->host.empty() ||
      !request->target.starts_with(well_known) || request->url != "https://" + request->host_header + request->target) {
    std::abort();
  }
  // What the request is sent to: no user information, port, query or fragment.
  const std::string_view sent_host = std::string_view(request->url).substr(8, request->host_header.size());
  if (sent_host.find('@') != std::string_view::npos || request->url.find_first_of("?# ") != std::string::npos ||
      (!sent_host.starts_with('[') && sent_host.find(':') != std::string_view::npos)) {
    std::abort();
  }
  return 0;
}
