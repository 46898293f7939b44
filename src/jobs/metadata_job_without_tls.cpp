// The metadata job of a build without TLS (ZARURED_WITH_TLS=OFF): the
// Network page stays as it is, and each fetch fails like an unreachable server.
#include <string>

#include "jobs/metadata_job.hpp"

namespace zarured::jobs {

Job download_reduviz_oauth_metadata(std::string text, ResultCallback<wire::Oauth2Metadata> on_result) {
  static_cast<void>(text);
  static_cast<void>(on_result);
  throw JobFailure("failed to fetch the metadata: this build has no HTTPS client");
  co_return;
}

}  // namespace zarured::jobs
