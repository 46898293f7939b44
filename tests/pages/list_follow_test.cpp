// The list pages and the daemon's event stream, against a scripted daemon: the stream opens with
// the page, refreshes its list through the button's job, and closes when the page is left or the
// window closes.

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/app_fixture.hpp"
#include "support/capture.hpp"
#include "support/docker_env.hpp"
#include "support/job_runner.hpp"
#include "support/job_thread.hpp"
#include "support/scripted_server.hpp"

namespace zarured::pages {
namespace {

using namespace std::chrono_literals;
using test::AppFixture;
using test::frames_until;
using test::JobThread;
using test::reply;
using test::ScriptedReply;
using test::ScriptedRoute;
using test::ScriptedServer;

const std::string events_request = "GET /v1.40/events?filters=%7B%22type%22%3A%5B%22image%22%2C%22container%22%5D%7D ";
const std::string containers_request = "GET /v1.40/containers/json?";
const std::string images_request = "GET /v1.40/images/json?";

std::string container_json(const std::string& id, const std::string& name) {
  return R"({"Id":")" + id + R"(","Names":["/)" + name + R"("],"Image":"zarured-sample:latest","State":"running"})";
}

std::size_t count_starting(const std::vector<std::string>& requests, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(requests.begin(), requests.end(), [&](const std::string& r) { return r.starts_with(prefix); }));
}

TEST(ListFollow, AListPageRefreshesOnEventsThroughItsButtonsJobUntilLeftOrClosed) {
  for (const bool close_window : {false, true}) {
    SCOPED_TRACE(close_window ? "closing the window" : "leaving the page");
    // The stream answers at once and holds its event until the test lets it go.
    ScriptedReply stream = test::open_stream({R"({"Type":"container","Action":"start","Actor":{"ID":"c2"}})" "\n"});
    stream.gate_before = 1;
    const std::string before = "[" + container_json("c1", "web") + "]";
    const std::string after = "[" + container_json("c1", "web") + "," + container_json("c2", "worker") + "]";
    ScriptedServer server({reply(200, before), reply(200, before), reply(200, after)},
                          {ScriptedRoute{"GET /v1.40/events?", stream}});
    const test::DockerHost host(server.address());
    AppFixture f;
    f.app->follow_events = true;
    JobThread jobs(f);

    f.painter.click("Instances");
    f.frame();
    // The button's list, the stream, and the list the stream takes once it is open.
    ASSERT_TRUE(server.wait_for_requests(3));
    ASSERT_TRUE(frames_until(f, [&] { return f.app->containers.size() == 1; }));
    const auto requests = server.requests();
    EXPECT_EQ(count_starting(requests, events_request), 1U);
    EXPECT_EQ(count_starting(requests, containers_request), 2U);

    // An event: the list is fetched again, and shown, with no click.
    server.open_gate();
    ASSERT_TRUE(frames_until(f, [&] { return f.app->containers.size() == 2; }));
    EXPECT_EQ(count_starting(server.requests(), containers_request), 3U);
    EXPECT_EQ(f.app->page, app::Page::Instances);

    if (close_window) {
      f.app.reset();
    } else {
      f.painter.click("Store");
      f.frame();
      EXPECT_FALSE(f.app->list_follow.has_value());
    }
    // The stream closed: nothing keeps a job waiting.
    EXPECT_TRUE(jobs.finish());
    EXPECT_EQ(server.requests().size(), 4U);
  }
}

TEST(ListFollow, WithoutADaemonThePageKeepsItsListAndTriesAgainOnlyWhenShownAgainOrPressed) {
  // Nothing scripted: every request is refused with a status 500, the stream's too.
  ScriptedServer server({});
  const test::DockerHost host(server.address());
  AppFixture f;
  f.app->follow_events = true;
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  f.painter.click("Installed");
  f.frame();
  // Both jobs end: the list job drops its failure, the stream ends with its request.
  test::run_all(f.jobs);
  EXPECT_EQ(server.requests().size(), 2U);
  EXPECT_EQ(count_starting(server.requests(), events_request), 1U);
  for (int i = 0; i < 5; ++i) {
    f.frame();
  }
  EXPECT_EQ(f.jobs.poll(), 0U);
  f.jobs.restart();
  // Pressed again, and shown again after another page: each time the list and the stream.
  f.painter.click("Installed");
  f.frame();
  test::run_all(f.jobs);
  EXPECT_EQ(server.requests().size(), 4U);
  f.painter.press_ctrl('4');
  f.frame();
  f.painter.press_ctrl('2');
  f.frame();
  test::run_all(f.jobs);
  const auto requests = server.requests();
  EXPECT_EQ(requests.size(), 6U);
  EXPECT_EQ(count_starting(requests, events_request), 3U);
  EXPECT_EQ(count_starting(requests, images_request), 3U);
  EXPECT_TRUE(f.app->images.empty());
  EXPECT_EQ(f.ui->repaints, 0);
  EXPECT_EQ(captured_err.take(), "");
}

TEST(ListFollow, EachListPageHasOneStreamForItsOwnList) {
  ScriptedServer server({});
  const test::DockerHost host(server.address());
  AppFixture f;
  f.app->follow_events = true;
  f.painter.click("Installed");
  f.frame();
  ASSERT_TRUE(f.app->list_follow.has_value());
  EXPECT_EQ(f.app->list_follow->page(), app::Page::Installed);
  f.painter.click("Instances");
  f.frame();
  ASSERT_TRUE(f.app->list_follow.has_value());
  EXPECT_EQ(f.app->list_follow->page(), app::Page::Instances);
  // Set by other means than a button, the page still closes the stream of another.
  f.app->page = app::Page::Network;
  f.frame();
  EXPECT_FALSE(f.app->list_follow.has_value());
  test::run_all(f.jobs);
}

}  // namespace
}  // namespace zarured::pages
