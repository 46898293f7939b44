// The metadata job against the local HTTPS server of the `tls_peer` fixture.
#include <gtest/gtest.h>

#include <string>

#include <chrono>
#include <future>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "support/metadata_job_runner.hpp"
#include "support/metadata_peer.hpp"
#include "support/scripted_server.hpp"

namespace zarured::jobs {
namespace {

using test::http_response;
using test::metadata_document;
using test::requests_for;
using test::run_metadata_job;
using test::serve;
using test::well_known;

wire::Oauth2Metadata record(const std::string& tag) {
  return {"https://localhost/" + tag, "https://localhost/authorize/" + tag, "https://localhost/token/" + tag};
}

TEST(MetadataJobPeer, PostsTheRecordAndAsksForOneRepaint) {
  const std::string target = std::string(well_known) + "/job-success";
  serve(target, http_response("200 OK", "application/json", metadata_document("job-success")));

  const auto outcome = run_metadata_job("https://localhost/job-success");

  EXPECT_EQ(outcome.diagnostics, "");
  ASSERT_EQ(outcome.posted.size(), 1U);
  EXPECT_EQ(outcome.posted[0], record("job-success"));
  EXPECT_EQ(outcome.other_messages, 0);
  EXPECT_EQ(outcome.repaints, 1);
  EXPECT_EQ(requests_for(target).size(), 1U);
}

TEST(MetadataJobPeer, SendsOnlyHostToPort443OverHttpsWhateverSchemePortAndUserInformation) {
  const std::string target = std::string(well_known) + "/reduviz";
  serve(target, http_response("200 OK", "application/json", metadata_document("reduviz")));

  const auto outcome = run_metadata_job("http://alice:s3cret@localhost:8443/reduviz?q=1#top");

  EXPECT_EQ(outcome.diagnostics, "");
  ASSERT_EQ(outcome.posted.size(), 1U);
  EXPECT_EQ(outcome.posted[0], record("reduviz"));
  // Other tests may fetch the default text's path too; every request for it must look like this.
  const auto requests = requests_for(target);
  ASSERT_FALSE(requests.empty());
  for (const auto& request : requests) {
    EXPECT_EQ(request, "GET /.well-known/oauth-authorization-server/reduviz HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(request.find("Authorization"), std::string::npos);
    EXPECT_EQ(request.find("alice"), std::string::npos);
  }
}

TEST(MetadataJobPeer, AHostAloneFetchesTheWellKnownRoot) {
  const std::string target(well_known);
  serve(target, http_response("200 OK", "application/json", metadata_document("root")));

  const auto outcome = run_metadata_job("localhost");

  EXPECT_EQ(outcome.diagnostics, "");
  ASSERT_EQ(outcome.posted.size(), 1U);
  EXPECT_EQ(outcome.posted[0], record("root"));
  ASSERT_FALSE(requests_for(target).empty());
  EXPECT_TRUE(requests_for(target).back().starts_with("GET /.well-known/oauth-authorization-server HTTP/1.1\r\n"));
}

TEST(MetadataJobPeer, ReadsTheBodyWhateverTheStatusAndFollowsNoRedirect) {
  struct Case {
    std::string name;
    std::string response;
    bool accepted;
    std::string diagnostic;  // beginning of the one diagnostic line when refused
  };
  const std::string elsewhere = std::string(well_known) + "/peer-redirect-target";
  serve(elsewhere, http_response("200 OK", "application/json", metadata_document("elsewhere")));
  const std::string html = "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head></html>\n";
  const Case cases[] = {
      {"html-404", http_response("404 Not Found", "text/html", html), false, "json failed: syntax error at line 1"},
      {"json-500", http_response("500 Internal Server Error", "application/json", metadata_document("json-500")),
       true, ""},
      {"json-404-as-text", http_response("404 Not Found", "text/plain", metadata_document("json-404-as-text")), true,
       ""},
      {"redirect", http_response("302 Found", "text/html", "<a href=\"/moved\">moved</a>",
                                 "Location: https://localhost" + elsewhere + "\r\n"),
       false, "json failed: syntax error"},
      {"redirect-with-document",
       http_response("301 Moved Permanently", "application/json", metadata_document("redirect-with-document"),
                     "Location: https://localhost" + elsewhere + "\r\n"),
       true, ""},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
       "10\r\n" + metadata_document("chunked").substr(0, 16) + "\r\n" +
           [] {
             const auto rest = metadata_document("chunked").substr(16);
             char size[16];
             std::snprintf(size, sizeof size, "%zx", rest.size());
             return std::string(size) + "\r\n" + rest + "\r\n0\r\n\r\n";
           }(),
       true, ""},
      {"until-close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + metadata_document("until-close"), true, ""},
      {"missing-member", http_response("200 OK", "application/json", R"({"issuer":"i","authorization_endpoint":"a"})"),
       false, "json failed: missing field `token_endpoint` at line 1 column "},
      {"empty", http_response("204 No Content", "application/json", ""), false, "json failed: EOF while parsing"},
      {"cut-short",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\nConnection: close\r\n\r\n" +
           metadata_document("cut-short"),
       false, "failed to bytes: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = std::string(well_known) + "/peer-" + c.name;
    serve(target, c.response);

    const auto outcome = run_metadata_job("https://localhost/peer-" + c.name);

    EXPECT_EQ(requests_for(target).size(), 1U);
    if (c.accepted) {
      EXPECT_EQ(outcome.diagnostics, "");
      ASSERT_EQ(outcome.posted.size(), 1U);
      EXPECT_EQ(outcome.posted[0], record(c.name));
      EXPECT_EQ(outcome.repaints, 1);
    } else {
      EXPECT_TRUE(outcome.diagnostics.starts_with(c.diagnostic)) << outcome.diagnostics;
      EXPECT_EQ(std::count(outcome.diagnostics.begin(), outcome.diagnostics.end(), '\n'), 1) << outcome.diagnostics;
      EXPECT_TRUE(outcome.posted.empty());
      EXPECT_EQ(outcome.repaints, 0);
    }
  }
  // Neither redirect was followed.
  EXPECT_TRUE(requests_for(elsewhere).empty());
}

TEST(MetadataJobPeer, RefusesServersThatAreNotTrustedForTheHost) {
  struct Case {
    std::string text;
    std::string cause;
  };
  const Case cases[] = {
      // A certificate from a CA outside SSL_CERT_FILE.
      {"https://127.0.0.2/peer-untrusted", "unable to get local issuer certificate"},
      // The trusted certificate names "localhost" only.
      {"https://127.0.0.1/peer-mismatch", "mismatch"},
      // Nothing listens there.
      {"https://127.0.0.3/peer-refused", "connect: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string target = std::string(well_known) + c.text.substr(c.text.rfind('/'));
    serve(target, http_response("200 OK", "application/json", metadata_document("untrusted")));

    const auto outcome = run_metadata_job(c.text);

    EXPECT_TRUE(outcome.diagnostics.starts_with("req failed: ")) << outcome.diagnostics;
    EXPECT_NE(outcome.diagnostics.find(c.cause), std::string::npos) << outcome.diagnostics;
    EXPECT_TRUE(outcome.posted.empty());
    EXPECT_EQ(outcome.repaints, 0);
    EXPECT_TRUE(requests_for(target).empty());
  }
}

TEST(MetadataJobPeer, TheDocumentMayHoldAtMostOneMebibyte) {
  EXPECT_EQ(wire::HttpsLimits{}.body_limit, 1024U * 1024);
  EXPECT_EQ(wire::HttpsLimits{}.request_timeout, std::chrono::seconds(30));
  EXPECT_EQ(wire::HttpsLimits{}.body_timeout, std::chrono::seconds(30));
  const std::string mebibyte(1024 * 1024, ' ');
  const std::string chunk_size = "100000\r\n";  // 1 MiB in hexadecimal
  const struct {
    std::string name;
    std::string response;
  } cases[] = {
      // Announced: refused at the head, before anything is kept (it used to end in std::bad_alloc).
      {"announced", "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\nConnection: close\r\n\r\n{"},
      {"one-byte-over", http_response("200 OK", "application/json", mebibyte + " ")},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + chunk_size +
                      mebibyte + "\r\n" + chunk_size + mebibyte + "\r\n0\r\n\r\n"},
      {"until-close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + mebibyte + mebibyte},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = std::string(well_known) + "/peer-large-" + c.name;
    serve(target, c.response);

    const auto outcome = run_metadata_job("https://localhost/peer-large-" + c.name);

    EXPECT_EQ(outcome.diagnostics, "failed to bytes: read response body: the body is larger than the limit of 1 MiB\n");
    EXPECT_TRUE(outcome.posted.empty());
    EXPECT_EQ(outcome.repaints, 0);
  }
}

TEST(MetadataJobPeer, AServerThatStallsTheHandshakeFailsTheRequestInTime) {
  using namespace std::chrono_literals;
  // Accepts the connection and never says a word: no TLS handshake. The limit leaves the steps
  // before the handshake time enough on a loaded machine under AddressSanitizer (resolving the
  // address alone once took over 300 ms there).
  test::ScriptedServer silent({}, "127.0.0.5", 443);
  boost::asio::io_context io;
  auto fetched = boost::asio::co_spawn(
      io, get_oauth_meta("https://127.0.0.5/peer-stall", wire::HttpsLimits{.request_timeout = 3s}),
      boost::asio::use_future);
  std::thread runner([&io] { io.run(); });
  const auto started = std::chrono::steady_clock::now();
  const bool ended = fetched.wait_for(20s) == std::future_status::ready;
  const auto took = std::chrono::steady_clock::now() - started;
  io.stop();
  runner.join();
  ASSERT_TRUE(ended) << "the request still waits after 20 s";
  EXPECT_LT(took, 10s);
  try {
    fetched.get();
    ADD_FAILURE() << "the request succeeded";
  } catch (const JobFailure& e) {
    EXPECT_EQ(std::string(e.what()), "req failed: handshake: no answer within 3 s");
  }
  EXPECT_EQ(silent.connections(), 1U);
}

}  // namespace
}  // namespace zarured::jobs
