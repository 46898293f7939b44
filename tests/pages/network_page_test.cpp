/*
 * Checks what the Network page draws and how it reacts to input, with no server behind it.
 * Metadata records are applied straight to the app, a frame is run, and the items after the
 * central panel are compared by position. Typing and clicks are queued on the painter and take
 * effect in the next frame. Where a test submits, it uses texts that fail before a request, runs
 * the jobs and reads the outcome from the error stream and the status line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/zarured_app.hpp"
#include "app/build_settings.hpp"
#include "support/app_fixture.hpp"
#include "support/capture.hpp"

namespace zarured::pages {
namespace {

using test::AppFixture;
using test::Drawn;

// Where the link is among the page's items: after the heading, the field, "Submit" and the start of
// the row that it shares with "Copy"; the page has this many items with the link.
constexpr std::size_t link_at = 4;
// Heading, field and "Submit", then row start, link, "Copy" and row end: 3 + 4 = 7, with the link
// at index 4.
constexpr std::size_t items_with_link = 7;

constexpr std::string_view fixed_query =
    "?client_id=localhost:9001&zere&state=etvpt-iiehf&scope=tunnel&redirect_uri=localhost:9001/callback";

// What the central panel drew, in order.
std::vector<Drawn> page_items(const test::RecordingPainter& painter) {
  const auto central = std::find_if(painter.drawn.begin(), painter.drawn.end(),
                                    [](const Drawn& d) { return d.kind == Drawn::Kind::CentralPanel; });
  // Starts just past the panel's own entry and is empty when no panel was drawn. The result is a
  // copy, so it can be compared with the items of later frames.
  return {central == painter.drawn.end() ? central : central + 1, painter.drawn.end()};
}

void go_to_network_page(AppFixture& f) { f.app->page = app::Page::Network; }

// Applies the same kind of message a successful fetch posts, without a job. Only the authorization
// endpoint varies, since the link is built from it.
void receive(AppFixture& f, std::string endpoint) {
  f.apply(app::OauthMeta{{"https://idp.example/reduviz", std::move(endpoint), "https://idp.example/token"}});
}

TEST(NetworkPage, BeforeAnyFetchShowsHeadingFieldAndSubmitOnly) {
  AppFixture f;
  go_to_network_page(f);
  const auto items = page_items(f.frame());
  // Stops the test on a wrong count, because the lines below index without a check.
  ASSERT_EQ(items.size(), 3U);
  EXPECT_EQ(items[0].kind, Drawn::Kind::Heading);
  EXPECT_EQ(items[0].text, "Network");
  EXPECT_EQ(items[1].kind, Drawn::Kind::TextField);
  // For a text field the recording keeps the field's id in `url` and its content in `text`.
  EXPECT_EQ(items[1].url, "server_url");
  // The identity provider's base URL on the host the build names (a fetch from it: network_page_peer_test).
  EXPECT_EQ(items[1].text, std::string("https://") + settings::idp_host + "/reduviz");
  EXPECT_EQ(items[2].kind, Drawn::Kind::Button);
  EXPECT_EQ(items[2].text, "Submit");
}

TEST(NetworkPage, TheLinkIsTheEndpointFollowedByTheFixedQuery) {
  struct Case {
    std::string endpoint;
    std::size_t question_marks;
  };
  // The query is joined on without looking at the endpoint: "?prompt=login" keeps its '?' and the
  // fixed query adds another, making 2, while an empty endpoint leaves a link that is the query
  // alone.
  const Case cases[] = {
      {"https://idp.example/authorize", 1},
      {"https://idp.example/authorize?prompt=login", 2},  // appended all the same
      {"", 1},                                           // taken as it came
  };
  for (const auto& c : cases) {
    AppFixture f;
  go_to_network_page(f);
    receive(f, c.endpoint);
    const auto items = page_items(f.frame());
    ASSERT_EQ(items.size(), items_with_link) << c.endpoint;
    EXPECT_EQ(items[link_at].kind, Drawn::Kind::Hyperlink);
    EXPECT_EQ(items[link_at].text, settings::idp_name);
    EXPECT_EQ(items[link_at].url, c.endpoint + std::string(fixed_query));
    EXPECT_EQ(static_cast<std::size_t>(std::count(items[link_at].url.begin(), items[link_at].url.end(), '?')),
              c.question_marks);
  }
}

TEST(NetworkPage, EditsAreStoredAtOnceAndKeepTheLink) {
  AppFixture f;
  go_to_network_page(f);
  receive(f, "https://idp.example/authorize");
  f.painter.type("server_url", "https://other.example/x");
  // This frame takes the typed text into the app state; no "Submit" is needed. The next frame then
  // shows that the field is drawn from that state.
  f.frame();
  EXPECT_EQ(f.app->server_url, "https://other.example/x");
  const auto items = page_items(f.frame());
  ASSERT_EQ(items.size(), items_with_link);
  EXPECT_EQ(items[1].text, "https://other.example/x");
  EXPECT_EQ(items[link_at].url, "https://idp.example/authorize" + std::string(fixed_query));
  // Another page and back: the same text and link.
  f.app->page = app::Page::Store;
  f.frame();
  f.app->page = app::Page::Network;
  EXPECT_EQ(page_items(f.frame())[link_at].url, items[link_at].url);
}

TEST(NetworkPage, ALaterRecordReplacesTheLink) {
  AppFixture f;
  go_to_network_page(f);
  receive(f, "https://idp.example/first");
  // Draws the first link before the second record comes, so the test covers a replacement and not
  // just two records in a row.
  f.frame();
  receive(f, "https://idp.example/second");
  EXPECT_EQ(page_items(f.frame())[link_at].url, "https://idp.example/second" + std::string(fixed_query));
}

// Two clicks with different bad texts give two distinguishable errors, which shows what text each
// job was given.
TEST(NetworkPage, SubmitStartsOneJobPerClickWithTheTextOfThatMoment) {
  AppFixture f;
  go_to_network_page(f);
  // Texts that fail before any request, each with words of its own.
  f.painter.type("server_url", "/first");
  f.painter.click("Submit");
  f.frame();
  f.painter.type("server_url", "a b");
  f.frame();
  f.painter.click("Submit");
  f.frame();
  // Typed after the last click and before the jobs run. A job that read the field only when it ran
  // would see this address and not report the expected errors.
  f.painter.type("server_url", "https://late.example/");
  f.frame();

  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  f.jobs.run();
  const std::string diagnostics = captured_err.take();

  // The order of the lines matches the order of the clicks: "/first" has no host, then "a b" does
  // not parse.
  EXPECT_TRUE(diagnostics.starts_with("Missing host\nfailed to parse: ")) << diagnostics;
  // One newline for each failed job, so a further message or a missing one is noticed.
  EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 2) << diagnostics;
  EXPECT_FALSE(f.app->oauth_meta);
  // Each failure reaches the window; the status line shows the later one.
  EXPECT_EQ(f.ui->repaints, 2);
  f.frame();
  const auto status = f.painter.texts(Drawn::Kind::StatusLine);
  ASSERT_EQ(status.size(), 1U);
  EXPECT_TRUE(status[0].starts_with("Metadata fetch failed: failed to parse: ")) << status[0];
}

TEST(NetworkPage, OpensOnlyHttpAndHttpsLinks) {
  struct Case {
    std::string endpoint;
    bool opened;
  };
  const Case cases[] = {
      {"https://idp.example/authorize", true},
      {"HTTP://localhost:8080/authorize", true},
      {"javascript:alert(document.cookie)//", false},
      {"file:///etc/passwd", false},
      {"file://localhost/etc/passwd#", false},
      {"data:text/html,<script>alert(1)</script>", false},
      {"/relative/authorize", false},
      {"https:///no-host", false},
      {"https://idp.example/a b", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.endpoint);
    AppFixture f;
  go_to_network_page(f);
    receive(f, c.endpoint);
    f.painter.click(settings::idp_name);
    // Must begin before the frame, as the click is handled and a refusal is written while it runs.
    zarured::test::Capture captured_err(zarured::test::Stream::Err);
    f.frame();
    const std::string diagnostics = captured_err.take();
    const std::string url = c.endpoint + std::string(fixed_query);
    if (c.opened) {
      EXPECT_EQ(f.painter.opened, std::vector<std::string>{url});
      EXPECT_EQ(diagnostics, "");
    } else {
      EXPECT_TRUE(f.painter.opened.empty());
      // A refusal is reported in exactly one line, so the user of a dead link finds a reason on
      // the error stream.
      EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(), '\n'), 1) << diagnostics;
      EXPECT_NE(diagnostics.find("Not opening"), std::string::npos) << diagnostics;
    }
  }
}

TEST(NetworkPage, CopyPutsTheWholeLinkOnTheClipboardAndOpensNothing) {
  // The second endpoint is of a kind that the link refuses to open, yet "Copy" must still take it.
  for (const std::string endpoint : {"https://idp.example/authorize", "javascript:alert(1)//"}) {
    SCOPED_TRACE(endpoint);
    AppFixture f;
    go_to_network_page(f);
    receive(f, endpoint);
    const auto items = page_items(f.frame());
    ASSERT_EQ(items.size(), items_with_link);
    // Beside the link, in one row with it.
    EXPECT_EQ(items[link_at - 1].kind, Drawn::Kind::Row);
    EXPECT_EQ(items[link_at + 1].kind, Drawn::Kind::Button);
    EXPECT_EQ(items[link_at + 1].text, "Copy");
    EXPECT_EQ(items[link_at + 2].kind, Drawn::Kind::RowEnd);
    // Drawing the button alone copies nothing; only the click below may fill the list.
    EXPECT_TRUE(f.painter.copied.empty());
    f.painter.click("Copy");
    f.frame();
    // What is copied is what the link shows; only opening it is kept to web addresses.
    EXPECT_EQ(f.painter.copied, std::vector<std::string>{endpoint + std::string(fixed_query)});
    EXPECT_TRUE(f.painter.opened.empty());
    // Zero handlers ran, so copying started no job.
    EXPECT_EQ(f.jobs.poll(), 0U);
  }
}

// Two frames, so that neither the first drawing of the link nor a redraw opens it.
TEST(NetworkPage, NothingIsOpenedWithoutAClick) {
  AppFixture f;
  go_to_network_page(f);
  receive(f, "https://idp.example/authorize");
  f.frame();
  f.frame();
  EXPECT_TRUE(f.painter.opened.empty());
}

}  // namespace
}  // namespace zarured::pages
