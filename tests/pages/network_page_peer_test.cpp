// The Network page with the real metadata job against the local HTTPS server.
#include <gtest/gtest.h>

#include <string>

#include "app/zarured_app.hpp"
#include "app/build_settings.hpp"
#include "support/metadata_peer.hpp"
#include "support/app_fixture.hpp"
#include "support/capture.hpp"

namespace zarured::pages {
namespace {

using test::AppFixture;
using test::Drawn;
using test::http_response;
using test::metadata_document;
using test::serve;
using test::well_known;

// Starts with its own '?', so a test gets the expected link by plain concatenation with the
// endpoint.
constexpr std::string_view fixed_query =
    "?client_id=localhost:9001&zere&state=etvpt-iiehf&scope=tunnel&redirect_uri=localhost:9001/callback";

// The URL of the hyperlink of the last frame, or "" when none was drawn.
std::string link(const test::RecordingPainter& painter) {
  for (const auto& d : painter.drawn) {
    if (d.kind == Drawn::Kind::Hyperlink) {
      return d.url;
    }
  }
  return {};
}

// Clicks "Submit" with `text` in the field and runs the job it started to its end.
void submit(AppFixture& f, const std::string& text) {
  // Text and click are both queued before the single frame that takes them, so the job starts with
  // the new text. A run that ends for lack of work leaves the context stopped; without the restart
  // a second call would run nothing.
  f.painter.type("server_url", text);
  f.painter.click("Submit");
  f.frame();
  f.jobs.restart();
  f.jobs.run();
}

// The path of the submitted URL is expected behind the well-known prefix, so "/reduviz" in the
// field becomes a request for well_known + "/reduviz".
TEST(NetworkPagePeer, SubmittingTheDefaultTextShowsTheLinkOfTheFetchedDocument) {
  AppFixture f;
  ASSERT_EQ(f.app->server_url, std::string("https://") + settings::idp_host + "/reduviz");
  ASSERT_EQ(std::string(settings::idp_host), "localhost") << "the test server answers for localhost only";
  serve(std::string(well_known) + "/reduviz", http_response("200 OK", "application/json", metadata_document("reduviz")));
  f.app->page = app::Page::Network;

  f.painter.click("Submit");
  f.frame();
  // The frame that takes the click only starts the job. The link needs the job to run and a
  // further frame to receive its message.
  EXPECT_EQ(link(f.painter), "");
  f.jobs.run();
  EXPECT_EQ(f.ui->repaints, 1);

  f.frame();
  EXPECT_EQ(link(f.painter), "https://localhost/authorize/reduviz" + std::string(fixed_query));
}

// Three fetches on one fixture, so state carries over: first link, second link, then a 404 that
// must leave the second in place.
TEST(NetworkPagePeer, ANewFetchReplacesTheLinkAndAFailedOneKeepsIt) {
  AppFixture f;
  f.app->page = app::Page::Network;
  serve(std::string(well_known) + "/page-first", http_response("200 OK", "application/json", metadata_document("page-first")));
  serve(std::string(well_known) + "/page-second",
        http_response("200 OK", "application/json", metadata_document("page-second")));
  serve(std::string(well_known) + "/page-broken", http_response("404 Not Found", "text/html", "<html></html>"));

  submit(f, "https://localhost/page-first");
  f.frame();
  EXPECT_EQ(link(f.painter), "https://localhost/authorize/page-first" + std::string(fixed_query));

  submit(f, "https://localhost/page-second");
  f.frame();
  EXPECT_EQ(link(f.painter), "https://localhost/authorize/page-second" + std::string(fixed_query));

  // Capturing begins after the two good fetches, so the text holds only what the failing one
  // writes.
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  submit(f, "https://localhost/page-broken");
  const std::string diagnostics = captured_err.take();
  EXPECT_TRUE(diagnostics.starts_with("json failed: ")) << diagnostics;
  f.frame();
  EXPECT_EQ(link(f.painter), "https://localhost/authorize/page-second" + std::string(fixed_query));
  // Two documents, and the failure in the status line.
  EXPECT_EQ(f.ui->repaints, 3);
  ASSERT_TRUE(f.app->status.has_value());
  EXPECT_NE(f.app->status->find("json failed: "), std::string::npos) << *f.app->status;
}

// The two jobs run together and their finishing order is not fixed, so the test finds out which
// post came last instead of assuming one.
TEST(NetworkPagePeer, TwoJobsInFlightBothPostAndTheLastPostWins) {
  AppFixture f;
  f.app->page = app::Page::Network;
  serve(std::string(well_known) + "/page-one", http_response("200 OK", "application/json", metadata_document("page-one")));
  serve(std::string(well_known) + "/page-two", http_response("200 OK", "application/json", metadata_document("page-two")));

  f.painter.type("server_url", "https://localhost/page-one");
  f.painter.click("Submit");
  f.frame();
  f.painter.type("server_url", "https://localhost/page-two");
  f.painter.click("Submit");
  f.frame();
  // This is the first run on the fixture's context, so no restart is needed, unlike in submit.
  f.jobs.run();
  EXPECT_EQ(f.ui->repaints, 2);

  // Apply the posts one by one: the link follows whichever arrived last.
  std::string last;
  for (;;) {
    // The channel is drained by hand before another frame can take the messages. Anything but a
    // Message in the result ends the loop.
    auto received = f.app->rx.try_recv();
    auto* message = std::get_if<app::Message>(&received);
    if (message == nullptr) {
      break;
    }
    // The endpoint must be read before the message is moved away on the next line. A post of
    // another kind makes std::get throw, which fails the test.
    last = std::get<app::OauthMeta>(*message).meta.authorization_endpoint;
    f.apply(std::move(*message));
  }
  // An empty string, left when no post arrived, fails here too.
  EXPECT_TRUE(last == "https://localhost/authorize/page-one" || last == "https://localhost/authorize/page-two") << last;
  f.frame();
  EXPECT_EQ(link(f.painter), last + std::string(fixed_query));
}

}  // namespace
}  // namespace zarured::pages
