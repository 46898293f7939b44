// The engine line, the disk usage lines and the window's one event stream, against scripted
// daemons: the line says what the engine is, the stream stays open whatever page is shown and
// refreshes the shown list and the line's counts, and a daemon that cannot be reached or still
// starts is asked again with a growing delay.

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/texts.hpp"
#include "support/app_fixture.hpp"
#include "support/capture.hpp"
#include "support/docker_env.hpp"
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

// The event types of every list the window shows: images, containers, volumes.
const std::string events_request =
    "GET /v1.40/events?filters=%7B%22type%22%3A%5B%22image%22%2C%22container%22%2C%22volume%22%5D%7D ";
const std::string ping_request = "GET /v1.40/_ping ";
const std::string containers_request = "GET /v1.40/containers/json?";

const std::string version_json =
    R"({"Version":"20.10.24+dfsg1","ApiVersion":"1.41","MinAPIVersion":"1.12","Os":"linux","Arch":"amd64"})";

// The id doubles as the name behind a slash: "c1" gives Names ["/c1"]. Nothing is escaped, so both
// arguments must be plain text without quotes or backslashes.
std::string container_json(const std::string& id, const std::string& state) {
  return R"({"Id":")" + id + R"(","Names":["/)" + id + R"("],"Image":"zarured-sample:latest","State":")" + state +
         R"("})";
}

// The reply always holds no images and one container, whatever the sizes: the labels built from it
// therefore count "0 images" and "1 container", independent of the container list's answers.
std::string disk_usage_json(std::int64_t layers, std::int64_t size_rw) {
  return R"({"LayersSize":)" + std::to_string(layers) +
         R"(,"Images":[],"Containers":[{"Id":"c1","SizeRw":)" + std::to_string(size_rw) +
         R"(}],"Volumes":[],"BuildCache":[]})";
}

std::size_t count_starting(const std::vector<std::string>& requests, const std::string& prefix) {
  return static_cast<std::size_t>(
      std::count_if(requests.begin(), requests.end(), [&](const std::string& r) { return r.starts_with(prefix); }));
}

// The routes of a daemon that answers its ping, its version and its disk usage.
std::vector<ScriptedRoute> engine_routes(ScriptedReply events, const std::string& disk_usage) {
  // The container list has no route here, so a test that shows it supplies those answers itself,
  // in the order they are to be given.
  return {ScriptedRoute{ping_request, reply(200, "OK", {"Api-Version: 1.41"})},
          ScriptedRoute{"GET /v1.40/version ", reply(200, version_json)},
          ScriptedRoute{"GET /v1.40/system/df ", reply(200, disk_usage)},
          ScriptedRoute{"GET /v1.40/images/json?", reply(200, "[]")},
          ScriptedRoute{"GET /v1.40/events?", std::move(events)}};
}

std::vector<std::string> labels(const test::RecordingPainter& painter) {
  return painter.texts(test::Drawn::Kind::Label);
}

// Compares the whole label text, so a changed count or unit is a miss.
bool has_label(const test::RecordingPainter& painter, const std::string& text) {
  const auto drawn = labels(painter);
  return std::find(drawn.begin(), drawn.end(), text) != drawn.end();
}

TEST(EngineLine, OneStreamForTheWindowRefreshesTheLineAndTheListsOnEventsWhateverPageIsShown) {
  ScriptedReply stream = test::open_stream({R"({"Type":"container","Action":"start","Actor":{"ID":"c2"}})" "\n"});
  stream.gate_before = 1;
  const std::string before = "[" + container_json("c1", "running") + "," + container_json("c0", "exited") + "]";
  const std::string after = "[" + container_json("c1", "running") + "," + container_json("c2", "running") + "]";
  ScriptedServer server({reply(200, before), reply(200, after)},
                        engine_routes(stream, disk_usage_json(1'234'567'890, 24'000'000)));
  const test::DockerHost host(server.address());
  AppFixture f;
  f.app->follow_events = true;
  JobThread jobs(f);

  const std::string first = "Engine 20.10.24+dfsg1, API 1.41, 1 running, images 1.2 GB";
  ASSERT_TRUE(frames_until(f, [&] { return f.app->engine_line == first; })) << f.app->engine_line;
  // An engine that answers is a line that opens its popup.
  EXPECT_EQ(f.painter.texts(test::Drawn::Kind::Selectable).front(), first);
  // Every page, the list pages with their disk usage below the heading: still one stream.
  f.painter.click("Installed");
  ASSERT_TRUE(frames_until(f, [&] { return has_label(f.painter, "1 container, writable layers 24.0 MB") ||
                                           has_label(f.painter, "0 images, 1.2 GB"); }));
  EXPECT_TRUE(has_label(f.painter, "0 images, 1.2 GB"));
  f.painter.click("Network");
  f.frame();
  EXPECT_FALSE(has_label(f.painter, "0 images, 1.2 GB"));
  f.painter.click("Store");
  f.frame();
  EXPECT_EQ(count_starting(server.requests(), events_request), 1U);
  EXPECT_EQ(count_starting(server.requests(), ping_request), 1U);

  // An event: the containers are fetched again, and the count follows, with no click.
  server.open_gate();
  const std::string second = "Engine 20.10.24+dfsg1, API 1.41, 2 running, images 1.2 GB";
  ASSERT_TRUE(frames_until(f, [&] { return f.app->engine_line == second; })) << f.app->engine_line;
  EXPECT_EQ(f.app->containers.size(), 2U);
  f.painter.press_ctrl('3');
  f.frame();
  EXPECT_TRUE(has_label(f.painter, "1 container, writable layers 24.0 MB"));

  // The window closes: the stream with it, and nothing keeps a job waiting.
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  f.app.reset();
  EXPECT_TRUE(jobs.finish());
  EXPECT_EQ(count_starting(server.requests(), events_request), 1U);
  EXPECT_EQ(captured_err.take(), "");
}

TEST(EngineLine, AClosedPortNamesTheAddressAndTheCauseAndIsAskedAgainLessAndLessOften) {
  const std::string address = test::closed_docker_host();
  const test::DockerHost host(address);
  AppFixture f;
  f.app->follow_events = true;
  JobThread jobs(f);
  ASSERT_TRUE(frames_until(f, [&] { return !f.app->engine_line.empty(); }));
  EXPECT_EQ(f.app->engine_line, "Engine unreachable at " + address + ": connection refused");
  EXPECT_EQ(labels(f.painter).front(), f.app->engine_line);
  // Nothing new to say: a retry that finds it away again draws nothing.
  const int repaints = f.ui->repaints;
  // With delays of 500 ms and then 1000 ms, two further tries fall within this pause, and neither
  // may repaint.
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(f.ui->repaints, repaints);
  f.app.reset();
  EXPECT_TRUE(jobs.finish(2s)) << "the wait for the next try did not end with the window";
}

TEST(EngineLine, TheGuardsAnswerWhileTheEngineStartsIsEngineStarting) {
  ScriptedServer server({}, {ScriptedRoute{ping_request, reply(503, R"({"message":"the engine is starting"})")}});
  const test::DockerHost host(server.address());
  AppFixture f;
  f.app->follow_events = true;
  JobThread jobs(f);
  ASSERT_TRUE(frames_until(f, [&] { return !f.app->engine_line.empty(); }));
  // The daemon's own message is left out of the line.
  EXPECT_EQ(f.app->engine_line, "Engine starting");
  // Asked at once, after 0.5 s and after 1.5 s: three pings in 2.2 s, and nothing else.
  std::this_thread::sleep_for(2200ms);
  const auto requests = server.requests();
  EXPECT_EQ(count_starting(requests, ping_request), 3U);
  // No version, disk usage or event request goes out while the ping is refused.
  EXPECT_EQ(requests.size(), 3U);
  f.app.reset();
  EXPECT_TRUE(jobs.finish(2s));
}

TEST(EngineLine, TheRetryDelayDoublesUpToItsBound) {
  EXPECT_EQ(jobs::retry_delay(1), 500ms);
  EXPECT_EQ(jobs::retry_delay(2), 1000ms);
  // Each failed try doubles the delay: 500, 1000, 2000, 4000 ms.
  EXPECT_EQ(jobs::retry_delay(4), 4000ms);
  // A fifth doubling would give 8000 ms, so the bound lies between 4 and 8 seconds.
  EXPECT_EQ(jobs::retry_delay(5), jobs::retry_bound);
  // Doubling 999 times would overflow, so a large count must still yield the bound.
  EXPECT_EQ(jobs::retry_delay(1000), jobs::retry_bound);
  EXPECT_LE(jobs::retry_bound, 10s) << "a returning engine must show within ten seconds";
}

TEST(EngineLine, TheLinesTexts) {
  const std::string address = "tcp://localhost:2375";
  wire::SystemVersion version;
  version.Version = "20.10.24+dfsg1";
  version.ApiVersion = "1.41";
  wire::DiskUsage usage{.LayersSize = 1'200'000'000, .images = 1, .containers = 2, .containers_size_rw = 999};
  // Before the first answer the line is empty, even with a count and usage at hand.
  EXPECT_EQ(app::engine_line(std::nullopt, address, 3, usage), "");
  // An unknown count or usage drops its part of the line instead of showing a zero.
  EXPECT_EQ(app::engine_line(jobs::EngineState{version}, address, std::nullopt, std::nullopt),
            "Engine 20.10.24+dfsg1, API 1.41");
  EXPECT_EQ(app::engine_line(jobs::EngineState{version}, address, 3, usage),
            "Engine 20.10.24+dfsg1, API 1.41, 3 running, images 1.2 GB");
  // Count and usage are passed but not shown: they appear only with a version.
  EXPECT_EQ(app::engine_line(jobs::EngineState{wire::EngineStarting{"the engine is starting"}}, address, 3, usage),
            "Engine starting");
  EXPECT_EQ(app::engine_line(jobs::EngineState{jobs::EngineUnreachable{"connection refused"}}, address, 3, usage),
            "Engine unreachable at tcp://localhost:2375: connection refused");
  // A capitalised cause is lowered to follow the colon, while an acronym such as "TLS" in the next
  // case keeps its capitals.
  EXPECT_EQ(app::engine_line(jobs::EngineState{jobs::EngineUnreachable{"Connection refused"}}, address, 3, usage),
            "Engine unreachable at tcp://localhost:2375: connection refused");
  EXPECT_EQ(app::engine_line(jobs::EngineState{jobs::EngineUnreachable{"TLS said no"}}, address, 3, usage),
            "Engine unreachable at tcp://localhost:2375: TLS said no");
  EXPECT_EQ(app::images_usage_line(usage), "1 image, 1.2 GB");
  // Below 1000 the size is whole bytes without a decimal; the noun is plural for 2 and singular
  // for the 1 image above.
  EXPECT_EQ(app::containers_usage_line(usage), "2 containers, writable layers 999 B");
  EXPECT_EQ(app::images_usage_line(std::nullopt), "");
}

}  // namespace
}  // namespace zarured::pages
