/*
 * Derives a request from the given text, fetches it over HTTPS and reads the body as OAuth
 * metadata. A failed step throws JobFailure, so the result callback runs only with a complete
 * record.
 */
#include "jobs/metadata_job.hpp"

#include <exception>
#include <utility>

#include "wire/https_get.hpp"
#include "wire/metadata_request.hpp"

namespace zarured::jobs {

boost::asio::awaitable<wire::Oauth2Metadata> get_oauth_meta(std::string text, wire::HttpsLimits limits) {
  auto derived = wire::metadata_request_for(text);
  if (auto* failure = std::get_if<std::string>(&derived)) {
    throw JobFailure(*failure);
  }
  // Kept in the coroutine's frame, so its strings outlive the suspended fetch below.
  const auto request = std::get<wire::MetadataRequest>(std::move(derived));

  wire::HttpsResponse response;
  try {
    response = co_await wire::https_get(request.host, request.host_header, request.target, limits);
  } catch (const wire::HttpsError& e) {
    // The stage picks the prefix: a Request error "timeout" reads "req failed: timeout", any other
    // stage "failed to bytes: timeout".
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
  // A failure here skips on_result and ends the job.
  auto meta = co_await get_oauth_meta(std::move(text));
  on_result(std::move(meta));
}

}  // namespace zarured::jobs
