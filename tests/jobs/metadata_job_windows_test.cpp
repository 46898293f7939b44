// The metadata job on Windows, under Wine, against the local HTTPS server of the
// `tls_peer` fixture, which has also put its test CA into the Wine prefix's ROOT
// store (tools/windows-ca): Windows' own verdict on the server's chain decides,
// before a byte of the request is sent.
#include <gtest/gtest.h>

#include <string>

#include "support/metadata_job_runner.hpp"
#include "support/metadata_peer.hpp"

namespace zarured::jobs {
namespace {

using test::http_response;
using test::metadata_document;
using test::requests_for;
using test::run_metadata_job;
using test::serve;
using test::well_known;

TEST(MetadataJobWindows, ReadsTheDocumentOfAServerThatWindowsTrusts) {
  const std::string target = std::string(well_known) + "/win-trusted";
  serve(target, http_response("200 OK", "application/json", metadata_document("win-trusted")));

  const auto outcome = run_metadata_job("https://localhost/win-trusted");

  EXPECT_EQ(outcome.diagnostics, "");
  ASSERT_EQ(outcome.posted.size(), 1U);
  EXPECT_EQ(outcome.posted[0], (wire::Oauth2Metadata{"https://localhost/win-trusted",
                                                     "https://localhost/authorize/win-trusted",
                                                     "https://localhost/token/win-trusted"}));
  EXPECT_EQ(outcome.repaints, 1);
  // The same request bytes as on every other platform.
  const auto requests = requests_for(target);
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0], "GET /.well-known/oauth-authorization-server/win-trusted HTTP/1.1\r\nHost: localhost\r\n\r\n");
}

TEST(MetadataJobWindows, RefusesBeforeTheRequestWhatWindowsDoesNotTrustForTheHost) {
  struct Case {
    std::string text;
    std::string cause;
  };
  const Case cases[] = {
      // A CA outside the ROOT store. Wine's SSL policy alone passes this chain: the chain's own status refuses it.
      {"https://127.0.0.2/win-untrusted", "partial chain"},
      // The trusted certificate names "localhost" only.
      {"https://127.0.0.1/win-mismatch", "CERT_E_CN_NO_MATCH"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string target = std::string(well_known) + c.text.substr(c.text.rfind('/'));
    serve(target, http_response("200 OK", "application/json", metadata_document("refused")));

    const auto outcome = run_metadata_job(c.text);

    EXPECT_TRUE(outcome.diagnostics.starts_with("req failed: certificate: not trusted by Windows"))
        << outcome.diagnostics;
    EXPECT_NE(outcome.diagnostics.find(c.cause), std::string::npos) << outcome.diagnostics;
    EXPECT_TRUE(outcome.posted.empty());
    EXPECT_EQ(outcome.repaints, 0);
    EXPECT_TRUE(requests_for(target).empty());
  }
}

}  // namespace
}  // namespace zarured::jobs
