#pragma once

#include <string>
#include <string_view>
#include <variant>

namespace zarured::wire {

// Where the metadata document of a base URL is fetched from: always port 443
// of the base URL's host over HTTPS.
struct MetadataRequest {
  std::string url;          // "https://" host request-path, e.g. https://localhost/.well-known/oauth-authorization-server/reduviz
  std::string host;         // for name resolution and certificate checks: no brackets, escapes resolved
  std::string host_header;  // the host as in the URL (an IPv6 literal keeps its brackets)
  std::string target;       // the request path
};

// Derives the request from the text typed as base URL: an absolute URI (any
// scheme), an authority alone ("host", "user@host:port"), or a path alone.
// The authority of an absolute URI is what stands between "://" and the first
// "/", "?" or "#"; the host is taken from it without user information and port.
// Query and fragment are dropped; the well-known segment goes between the host
// and the path. On failure returns the failure's words: "failed to parse: ...",
// "Missing host" or "failed to build: ...".
[[nodiscard]] std::variant<MetadataRequest, std::string> metadata_request_for(std::string_view text);

}  // namespace zarured::wire
