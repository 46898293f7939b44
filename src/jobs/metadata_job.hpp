#pragma once

#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "jobs/job.hpp"
#include "wire/https_get.hpp"
#include "wire/metadata_document.hpp"

namespace zarured::jobs {

// Fetches and reads the metadata document that `text` points at, within `limits`.
// Throws JobFailure with the failed step's words and its cause.
[[nodiscard]] boost::asio::awaitable<wire::Oauth2Metadata> get_oauth_meta(std::string text,
                                                                         wire::HttpsLimits limits = {});

// The job behind "Submit": fetches the document and hands the record to `on_result`.
[[nodiscard]] Job download_reduviz_oauth_metadata(std::string text, ResultCallback<wire::Oauth2Metadata> on_result);

}  // namespace zarured::jobs
