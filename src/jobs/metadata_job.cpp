#include "jobs/metadata_job.hpp"

#include <exception>
#include <utility>

#include <boost/url/authority_view.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "wire/https_get.hpp"

namespace zarured::jobs {

namespace {

namespace urls = boost::urls;

constexpr std::string_view well_known = "/.well-known/oauth-authorization-server";

// The host as typed (IPv6 brackets kept, escapes kept) and the path as typed.
struct BaseUrl {
  std::string encoded_host;
  std::string encoded_path;
};

std::variant<BaseUrl, std::string> parse_base_url(std::string_view text) {
  // Boost.URL reads "localhost:8443" as an absolute URI with scheme "localhost":
  // pick the form first, then parse the text as that form only.
  if (text.starts_with('/')) {
    if (auto path = urls::parse_origin_form(text); path.has_error()) {
      return "failed to parse: invalid path: " + path.error().message();
    }
    return std::string("Missing host");
  }
  if (text.find("://") != std::string_view::npos) {
    auto uri = urls::parse_uri(text);
    if (uri.has_error()) {
      return "failed to parse: invalid URI: " + uri.error().message();
    }
    if (!uri->has_authority() || uri->encoded_host().empty()) {
      return std::string("Missing host");
    }
    const std::string_view path = uri->encoded_path();
    return BaseUrl{std::string(uri->encoded_host()), path.empty() ? std::string("/") : std::string(path)};
  }
  auto authority = urls::parse_authority(text);
  if (authority.has_error()) {
    return "failed to parse: invalid authority: " + authority.error().message();
  }
  const std::string_view host = authority->encoded_host();
  if (host.empty()) {
    return std::string("failed to parse: invalid authority: empty host");
  }
  if (host == "*") {
    return std::string("failed to parse: invalid authority: `*`");
  }
  return BaseUrl{std::string(host), std::string()};
}

}  // namespace

std::variant<MetadataRequest, std::string> metadata_request_for(std::string_view text) {
  auto parsed = parse_base_url(text);
  if (auto* failure = std::get_if<std::string>(&parsed)) {
    return std::move(*failure);
  }
  const auto& base = std::get<BaseUrl>(parsed);
  // RFC 8414 puts the well-known segment between the host and the issuer's path.
  std::string path(well_known);
  if (base.encoded_path != "/") {
    path += base.encoded_path;
  }
  try {
    // Scheme, host and path only: user information, port, query and fragment stay behind.
    urls::url url;
    url.set_scheme("https");
    url.set_encoded_host(base.encoded_host);
    url.set_encoded_path(path);
    return MetadataRequest{std::string(url.buffer()), url.host_address(), std::string(url.encoded_host()),
                           std::string(url.encoded_path())};
  } catch (const std::exception& e) {
    return std::string("failed to build: ") + e.what();
  }
}

boost::asio::awaitable<wire::Oauth2Metadata> get_oauth_meta(std::string text) {
  auto derived = metadata_request_for(text);
  if (auto* failure = std::get_if<std::string>(&derived)) {
    throw JobFailure(*failure);
  }
  const auto request = std::get<MetadataRequest>(std::move(derived));

  wire::HttpsResponse response;
  try {
    response = co_await wire::https_get(request.host, request.host_header, request.target);
  } catch (const wire::HttpsError& e) {
    const char* words = e.stage() == wire::HttpsError::Stage::Request ? "req failed: " : "failed to bytes: ";
    throw JobFailure(words + std::string(e.what()));
  }

  // The status is not looked at: whatever body came is read as the document.
  auto read = wire::read_oauth2_metadata(response.body);
  if (auto* error = std::get_if<wire::MetadataError>(&read)) {
    throw JobFailure("json failed: " + error->description);
  }
  co_return std::get<wire::Oauth2Metadata>(std::move(read));
}

Job download_reduviz_oauth_metadata(std::string text, ResultCallback<wire::Oauth2Metadata> on_result) {
  auto meta = co_await get_oauth_meta(std::move(text));
  on_result(std::move(meta));
}

}  // namespace zarured::jobs
