#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "jobs/job.hpp"
#include "wire/metadata_document.hpp"

namespace zarured::jobs {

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
// User information, port, query and fragment are dropped; the well-known
// segment goes between the host and the path. On failure returns the
// failure's words: "failed to parse: ...", "Missing host" or "failed to build: ...".
[[nodiscard]] std::variant<MetadataRequest, std::string> metadata_request_for(std::string_view text);

// Fetches and reads the metadata document that `text` points at.
// Throws JobFailure with the failed step's words and its cause.
[[nodiscard]] boost::asio::awaitable<wire::Oauth2Metadata> get_oauth_meta(std::string text);

// The job behind "Submit": fetches the document and hands the record to `on_result`.
[[nodiscard]] Job download_reduviz_oauth_metadata(std::string text, ResultCallback<wire::Oauth2Metadata> on_result);

}  // namespace zarured::jobs
