// The selected container's log in its pane, against a scripted daemon: what the container wrote
// shown line by line, Follow, Earlier, Copy, how it ended, and the stream closed with the pane.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/log_pane.hpp"
#include "support/app_fixture.hpp"
#include "support/docker_env.hpp"
#include "support/job_runner.hpp"
#include "support/job_thread.hpp"
#include "support/log_lines.hpp"
#include "support/scripted_server.hpp"

namespace zarured::pages {
namespace {

using namespace std::chrono_literals;
using test::AppFixture;
using test::Drawn;
using test::log_frame;
using test::reply;
using test::ScriptedReply;
using test::ScriptedRoute;
using test::ScriptedServer;

const std::string id_a = std::string(64, 'a');
const std::string id_b = std::string(64, 'b');

wire::ContainerSummary running(const std::string& id, const std::string& name) {
  wire::ContainerSummary c;
  c.Id = id;
  c.Names = std::vector<std::string>{"/" + name};
  c.Image = "zarured-sample:latest";
  c.State = "running";
  return c;
}

// The daemon's record of a container without a TTY that has ended (the log's end asks for it).
std::string exited_record() {
  return R"({"Config":{"Tty":false},"State":{"Running":false,"ExitCode":3,"FinishedAt":"2026-01-02T03:04:05Z"}})";
}

// The log's answer: the frames in one chunk each, then its end.
ScriptedReply log_answer(const std::vector<std::string>& frames) {
  return test::chunked_reply(200, frames);
}

std::vector<std::string> log_requests(const ScriptedServer& server) {
  std::vector<std::string> out;
  for (const std::string& request : server.requests()) {
    if (request.find("/logs?") != std::string::npos) {
      out.push_back(request.substr(0, request.find(" HTTP/1.1")));
    }
  }
  return out;
}

const Drawn* find(const test::RecordingPainter& painter, Drawn::Kind kind) {
  for (const Drawn& d : painter.drawn) {
    if (d.kind == kind) {
      return &d;
    }
  }
  return nullptr;
}

// The Instances page with `list`, its first container selected, the log on.
void select_first(AppFixture& f, std::vector<wire::ContainerSummary> list) {
  f.app->follow_logs = true;
  f.app->page = app::Page::Instances;
  f.apply(app::ContainerList{std::move(list)});
  pages::select_container(f.instances(), *f.app, 0);
}

TEST(LogPane, ShowsWhatTheContainerWroteStderrTintedColoursAsSpansAndHowItEnded) {
  ScriptedServer server({}, {ScriptedRoute{"GET /v1.40/containers/" + id_a + "/json", reply(200, exited_record())},
                             ScriptedRoute{"GET /v1.40/containers/" + id_a + "/logs?",
                                           log_answer({log_frame(1, "starting\n\x1b[31mred\x1b[0m plain\n"),
                                                       log_frame(2, "warn"), log_frame(2, "ing\n")})}});
  const test::DockerHost host(server.address());
  AppFixture f;
  select_first(f, {running(id_a, "web")});
  f.frame();
  test::run_all(f.jobs);
  EXPECT_GE(f.ui->repaints, 1);
  auto& painter = f.frame();

  EXPECT_EQ(log_requests(server),
            std::vector<std::string>{"GET /v1.40/containers/" + id_a + "/logs?stdout=1&stderr=1&follow=1&tail=1000"});
  EXPECT_EQ(painter.texts(Drawn::Kind::StyledLine), (std::vector<std::string>{"starting", "red plain", "warning"}));
  std::vector<bool> tinted;
  std::vector<std::vector<ui::StyledSpan>> spans;
  for (const Drawn& d : painter.drawn) {
    if (d.kind == Drawn::Kind::StyledLine) {
      tinted.push_back(d.on);
      spans.push_back(d.spans);
    }
  }
  EXPECT_EQ(tinted, (std::vector<bool>{false, false, true}));
  ASSERT_EQ(spans[1].size(), 2U);
  EXPECT_EQ(spans[1][0].begin, 0U);
  EXPECT_EQ(spans[1][0].ink, ui::StyledSpan::Ink::Colour);
  EXPECT_EQ(spans[1][0].rgb, wire::palette_rgb(1));
  EXPECT_EQ(spans[1][1].begin, 3U);
  EXPECT_EQ(spans[1][1].ink, ui::StyledSpan::Ink::Text);
  EXPECT_TRUE(spans[0].empty());
  // The daemon ended the stream: the pane says how the container ended, and asks nothing more.
  const auto labels = painter.texts(Drawn::Kind::Label);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "The container ended with exit code 3 at 2026-01-02T03:04:05Z."),
            labels.end());
  const std::size_t requests = server.requests().size();
  for (int i = 0; i < 3; ++i) {
    f.frame();
  }
  EXPECT_EQ(f.jobs.poll(), 0U);
  EXPECT_EQ(server.requests().size(), requests);

  // "Copy" copies what is shown, one line each (the port links' "Copy" come before: none here).
  f.painter.click("Copy");
  f.frame();
  EXPECT_EQ(f.painter.copied, std::vector<std::string>{"starting\nred plain\nwarning\n"});
  // "Terminal" opens a shell in the selected container, by its full ID.
  f.painter.click("Terminal");
  f.frame();
  EXPECT_EQ(f.painter.terminals, std::vector<std::string>{id_a});
}

TEST(LogPane, FollowShowsTheEndScrollingUpStopsItAndTheCheckBoxTurnsItOnAgain) {
  AppFixture f;
  select_first(f, {running(id_a, "web")});
  f.app->follow_logs = false;
  f.frame();
  ASSERT_TRUE(f.instances().log);
  std::vector<wire::LogLine> lines;
  for (int i = 0; i < 100; ++i) {
    lines.push_back(wire::LogLine{wire::LogSource::Stdout, "line " + std::to_string(i), {}});
  }
  f.instances().log->lines.append(std::move(lines));
  f.painter.view_log_lines(0, 10);

  auto& following = f.frame();
  ASSERT_NE(find(following, Drawn::Kind::LogView), nullptr);
  EXPECT_EQ(find(following, Drawn::Kind::LogView)->count, 100U);
  EXPECT_TRUE(find(following, Drawn::Kind::LogView)->on);
  EXPECT_EQ(following.drawn_lines.front(), 90U);
  EXPECT_EQ(following.drawn_lines.back(), 99U);
  EXPECT_EQ(following.drawn_lines.size(), 10U);

  f.painter.scroll_log_up();
  f.frame();
  EXPECT_FALSE(f.instances().log->follow);
  auto& stopped = f.frame();
  EXPECT_FALSE(find(stopped, Drawn::Kind::LogView)->on);
  const auto follow_box = std::find_if(stopped.drawn.begin(), stopped.drawn.end(), [](const Drawn& d) {
    return d.kind == Drawn::Kind::Checkbox && d.text == "Follow";
  });
  ASSERT_NE(follow_box, stopped.drawn.end());
  EXPECT_FALSE(follow_box->on);
  EXPECT_EQ(stopped.drawn_lines.front(), 0U);

  f.painter.click("Follow");
  f.frame();
  EXPECT_TRUE(f.instances().log->follow);
  EXPECT_EQ(f.frame().drawn_lines.back(), 99U);
}

// "Earlier" asks the daemon again for ten times the lines, and the pane holds the new answer
// alone; it shows once the log has at least as many lines as were asked for.
TEST(LogPane, EarlierRestartsTheStreamWithALargerTail) {
  std::string thousand;
  for (int i = 0; i < 1000; ++i) {
    thousand += "line " + std::to_string(i) + "\n";
  }
  std::string more;
  for (int i = 0; i < 1500; ++i) {
    more += "line " + std::to_string(i) + "\n";
  }
  ScriptedServer server({log_answer({log_frame(1, thousand)}), log_answer({log_frame(1, more)})},
                        {ScriptedRoute{"GET /v1.40/containers/" + id_a + "/json", reply(200, exited_record())}});
  const test::DockerHost host(server.address());
  AppFixture f;
  select_first(f, {running(id_a, "web")});
  f.frame();
  test::run_all(f.jobs);
  f.painter.view_log_lines(0, 5);
  auto& first = f.frame();
  EXPECT_EQ(find(first, Drawn::Kind::LogView)->count, 1000U);
  f.painter.click("Earlier");
  f.frame();
  test::run_all(f.jobs);
  auto& earlier = f.frame();
  EXPECT_EQ(find(earlier, Drawn::Kind::LogView)->count, 1500U);
  EXPECT_EQ(f.instances().log->tail, 10'000U);
  // Fewer lines came than were asked for: there are no earlier ones, and no "Earlier".
  const auto buttons = earlier.texts(Drawn::Kind::Button);
  EXPECT_EQ(std::find(buttons.begin(), buttons.end(), "Earlier"), buttons.end());
  EXPECT_EQ(log_requests(server),
            (std::vector<std::string>{"GET /v1.40/containers/" + id_a + "/logs?stdout=1&stderr=1&follow=1&tail=1000",
                                      "GET /v1.40/containers/" + id_a + "/logs?stdout=1&stderr=1&follow=1&tail=10000"}));
  // Up to the bound, in steps of ten.
  EXPECT_EQ(app::earlier_tail(1'000), 10'000U);
  EXPECT_EQ(app::earlier_tail(10'000), app::max_log_tail);
  EXPECT_EQ(app::earlier_tail(app::max_log_tail), app::max_log_tail);
}

// The stream stays open while the container runs; selecting another container, leaving the page
// or closing the window closes it, and nothing of it reaches the next pane.
TEST(LogPane, TheStreamClosesOnAnotherSelectionOnAnotherPageAndWhenTheWindowCloses) {
  for (const std::string how : {"another container", "another page", "the window closes"}) {
    SCOPED_TRACE(how);
    ScriptedReply open_a = test::open_stream({log_frame(1, "from a\n")});
    ScriptedReply open_b = test::open_stream({log_frame(1, "from b\n")});
    ScriptedServer server({}, {ScriptedRoute{"GET /v1.40/containers/" + id_a + "/json",
                                             reply(200, R"({"Config":{"Tty":false},"State":{"Running":true}})")},
                               ScriptedRoute{"GET /v1.40/containers/" + id_b + "/json",
                                             reply(200, R"({"Config":{"Tty":false},"State":{"Running":true}})")},
                               ScriptedRoute{"GET /v1.40/containers/" + id_a + "/logs?", open_a},
                               ScriptedRoute{"GET /v1.40/containers/" + id_b + "/logs?", open_b}});
    const test::DockerHost host(server.address());
    AppFixture f;
    test::JobThread jobs(f);
    select_first(f, {running(id_a, "a"), running(id_b, "b")});
    ASSERT_TRUE(test::frames_until(f, [&] { return f.instances().log && f.instances().log->lines.size() == 1; }));
    EXPECT_EQ(f.painter.texts(Drawn::Kind::StyledLine), std::vector<std::string>{"from a"});

    if (how == "another container") {
      f.painter.click("b");
      f.frame();
      ASSERT_TRUE(test::frames_until(f, [&] { return f.instances().log && f.instances().log->lines.size() == 1; }));
      EXPECT_EQ(f.painter.texts(Drawn::Kind::StyledLine), std::vector<std::string>{"from b"});
      f.painter.click("Store");
      f.frame();
      f.frame();
      EXPECT_FALSE(f.instances().log);
    } else if (how == "another page") {
      f.painter.click("Store");
      f.frame();
      // The next frame, the first of the page shown, closes it.
      f.frame();
      EXPECT_FALSE(f.instances().log);
    } else {
      f.close_window();
    }
    // Every stream closed: nothing keeps a job waiting.
    EXPECT_TRUE(jobs.finish());
  }
}

// A container that ran again after its log ended (started, restarted) gets its log anew when a
// list says so.
TEST(LogPane, AnEndedLogOpensAgainWhenTheListSaysTheContainerRunsAgain) {
  ScriptedServer server({log_answer({log_frame(1, "first run\n")}), log_answer({log_frame(1, "second run\n")})},
                        {ScriptedRoute{"GET /v1.40/containers/" + id_a + "/json", reply(200, exited_record())}});
  const test::DockerHost host(server.address());
  AppFixture f;
  select_first(f, {running(id_a, "web")});
  f.frame();
  test::run_all(f.jobs);
  f.frame();
  ASSERT_TRUE(f.instances().log && f.instances().log->ended);
  // A list that shows it ended: nothing is asked.
  wire::ContainerSummary exited = running(id_a, "web");
  exited.State = "exited";
  f.apply(app::ContainerList{{exited}});
  f.frame();
  EXPECT_EQ(f.jobs.poll(), 0U);
  f.jobs.restart();
  EXPECT_EQ(log_requests(server).size(), 1U);
  f.apply(app::ContainerList{{running(id_a, "web")}});
  f.frame();
  test::run_all(f.jobs);
  EXPECT_EQ(f.frame().texts(Drawn::Kind::StyledLine), std::vector<std::string>{"second run"});
  EXPECT_EQ(log_requests(server).size(), 2U);
}

}  // namespace
}  // namespace zarured::pages
