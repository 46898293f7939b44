// A compose project on the Instances page through the recording painter: its row, its pane, and
// what its actions send to a scripted daemon.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pages/project_pane.hpp"
#include "support/app_fixture.hpp"
#include "support/capture.hpp"
#include "support/job_runner.hpp"
#include "support/page_rows.hpp"
#include "support/scripted_server.hpp"

namespace zarured::pages::project_pane_test {
namespace {

using test::AppFixture;
using test::Drawn;
using test::rows;

// Builds a container with the labels Docker Compose sets. Project "shop" and service "web" give
// the name "/shop-web-1", the folder "/srv/shop" and the file "/srv/shop/compose.yaml". The
// container number is fixed at 1, and `depends_on` takes the label's raw form, such as
// "db:service_started:false".
wire::ContainerSummary composed(std::string id, std::string state, std::string project, std::string service,
                                std::string depends_on = {}) {
  wire::ContainerSummary c;
  c.Id = id;
  c.Names = std::vector<std::string>{"/" + project + "-" + service + "-1"};
  c.Image = "img";
  c.State = std::move(state);
  c.Labels = std::vector<std::pair<std::string, std::string>>{
      {"com.docker.compose.project", project},
      {"com.docker.compose.service", service},
      {"com.docker.compose.container-number", "1"},
      {"com.docker.compose.project.working_dir", "/srv/" + project},
      {"com.docker.compose.project.config_files", "/srv/" + project + "/compose.yaml"},
      {"com.docker.compose.depends_on", depends_on}};
  return c;
}

// Has no compose labels, so it belongs to no project and gets a row of its own.
wire::ContainerSummary loose(std::string id) {
  wire::ContainerSummary c;
  c.Id = id;
  c.Names = std::vector<std::string>{"/" + id};
  c.Image = "img";
  c.State = "running";
  return c;
}

// Sets the page directly, without a click, and applies the list as a message. A later call
// replaces the whole list, so a project left out of it is gone.
void show(AppFixture& f, std::vector<wire::ContainerSummary> list) {
  f.app->page = app::Page::Instances;
  f.apply(app::ContainerList{std::move(list)});
}

// The whole text must match; a label that merely contains it does not count.
bool has(const test::RecordingPainter& painter, Drawn::Kind kind, const std::string& text) {
  const auto texts = painter.texts(kind);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The first line of each request the server received.
std::vector<std::string> request_lines(const test::ScriptedServer& server) {
  std::vector<std::string> lines;
  for (const auto& r : server.requests()) {
    // Without a line end, find gives npos and substr then keeps the entire text.
    lines.push_back(r.substr(0, r.find("\r\n")));
  }
  return lines;
}

// Which of the buttons captioned `caption` in the frame is the pane's first: those of the list's rows come before.
int pane_button(const test::RecordingPainter& painter, const std::string& caption) {
  // The count of matching buttons before the first section is the zero-based index that click
  // expects. With two running containers listed, their "Stop" buttons are 0 and 1 and the pane's
  // is 2. If no section was drawn, the result is past the last match.
  int before = 0;
  for (const Drawn& d : painter.drawn) {
    if (d.kind == Drawn::Kind::Section) {
      return before;
    }
    before += d.kind == Drawn::Kind::Button && d.text == caption ? 1 : 0;
  }
  return before;
}

TEST(ProjectPane, AProjectsRowLeadsItsContainersAndExpandsAndCollapses) {
  AppFixture f;
  // "solo" stands between the containers of "shop" to show that a project's rows are gathered
  // under its header. "queue" has exited, so it is hidden at first but still counted: 2 of 3
  // running.
  show(f, {composed("w", "running", "shop", "web", "db:service_started:false"), loose("solo"),
           composed("d", "running", "shop", "db"), composed("q", "exited", "shop", "queue")});
  const std::vector<std::vector<std::string>> expanded{{"-", "shop", "2 of 3 running", "/srv/shop"},
                                                       {"Stop", "  web 1", "img", "running", ""},
                                                       {"Stop", "  db 1", "img", "running", ""},
                                                       {"Stop", "solo", "img", "running", ""}};
  EXPECT_EQ(rows(f.frame()), expanded);
  f.instances().show_stopped = true;
  // The extra row is the exited "queue" container.
  EXPECT_EQ(rows(f.frame()).size(), expanded.size() + 1);
  f.instances().show_stopped = false;

  f.painter.click("-");
  // This frame takes the click; the one in the next check draws the collapsed list.
  f.frame();
  EXPECT_EQ(rows(f.frame()), (std::vector<std::vector<std::string>>{{"+", "shop", "2 of 3 running", "/srv/shop"},
                                                                    {"Stop", "solo", "img", "running", ""}}));
  // Kept when a new list comes.
  show(f, {composed("w", "running", "shop", "web"), loose("solo")});
  EXPECT_EQ(rows(f.frame()).front(), (std::vector<std::string>{"+", "shop", "1 of 1 running", "/srv/shop"}));
  f.painter.click("+");
  f.frame();
  // The project's header, its one container and "solo".
  EXPECT_EQ(rows(f.frame()).size(), 3U);
}

TEST(ProjectPane, ItsPaneShowsWhereItComesFromAndStopGoesInReverseOrderOfDependencies) {
  test::ScriptedServer server({test::reply(204), test::reply(204)});
  const test::DockerHost host(server.address());
  AppFixture f;
  // "web" names "db" in its dependencies and so has to stop before it. That both come in this
  // order in the list as well does not matter to the label's meaning.
  show(f, {composed("w", "running", "shop", "web", "db:service_started:false"), composed("d", "running", "shop", "db")});
  f.painter.click("shop");
  f.frame();
  // The frame before took the click on the row; this one draws the pane, which pane_button needs
  // in order to find the section.
  auto& painter = f.frame();
  EXPECT_TRUE(has(painter, Drawn::Kind::Label, "shop \u00B7 2 of 2 running"));
  EXPECT_TRUE(has(painter, Drawn::Kind::Label, "Folder: /srv/shop"));
  EXPECT_TRUE(has(painter, Drawn::Kind::Label, "Files: /srv/shop/compose.yaml"));

  // Both containers are running and have a "Stop" of their own, so a click on the first match
  // would stop just one container.
  f.painter.click("Stop", pane_button(painter, "Stop"));
  f.frame();
  // While it runs its row and its pane say so, and the pane offers nothing else.
  const auto drawn = rows(f.frame());
  EXPECT_EQ(drawn.front(), (std::vector<std::string>{"-", "shop", "2 of 2 running", "Stopping..."}));
  EXPECT_TRUE(has(f.painter, Drawn::Kind::Label, "Stopping..."));
  // The jobs are held back until here, which is why the frames above can see the action in
  // progress.
  test::run_all(f.jobs);
  // The service that depends on the other stops first.
  EXPECT_EQ(request_lines(server), (std::vector<std::string>{"POST /v1.40/containers/w/stop?t=10 HTTP/1.1",
                                                              "POST /v1.40/containers/d/stop?t=10 HTTP/1.1"}));
  f.frame();
  // With the action over, the last column goes back from "Stopping..." to the folder.
  EXPECT_EQ(rows(f.painter).front()[3], "/srv/shop");
  EXPECT_TRUE(f.painter.texts(Drawn::Kind::StatusLine).empty());
}

// One container and one network refuse to go. The removal must still reach the remaining network
// and report both refusals by name.
TEST(ProjectPane, RemoveAsksOnceThenGoesOnPastEachFailureAndSaysEach) {
  const std::string refused =
      R"({"message":"error while removing network: network shop_default id n1 has active endpoints"})";
  // Replies are picked by the start of the request, not by order, since the two network deletions
  // may come either way round. The space at the end of a key closes the path, so "/w " cannot
  // match a longer id.
  test::ScriptedServer server({}, {
      {"POST /v1.40/containers/", test::reply(204)},
      {"DELETE /v1.40/containers/w ", test::reply(204)},
      {"DELETE /v1.40/containers/d ", test::reply(409, R"({"message":"You cannot remove a running container d"})")},
      {"GET /v1.40/networks?", test::reply(200, R"([{"Id":"n1","Name":"shop_default"},{"Id":"n2","Name":"shop_back"}])")},
      {"DELETE /v1.40/networks/n1 ", test::reply(403, refused)},
      {"DELETE /v1.40/networks/n2 ", test::reply(204)},
  });
  const test::DockerHost host(server.address());
  AppFixture f;
  show(f, {composed("w", "running", "shop", "web"), composed("d", "running", "shop", "db")});
  f.painter.click("shop");
  f.frame();
  f.painter.click("Remove");
  f.frame();
  // Nothing went yet: it asks.
  f.frame();
  // The first click on "Remove" only opens the question; no request may have left before it is
  // answered.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(f.painter.texts(Drawn::Kind::Note), std::vector<std::string>{"Remove the containers and networks of shop?"});
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  // The same caption now confirms, so this second click is the one that starts the job.
  f.painter.click("Remove");
  f.frame();
  test::run_all(f.jobs);
  f.frame();
  // The outcome asked for the frame that shows the status line.
  const int repaints = f.ui->repaints;
  // The frame before received the outcome; this one draws the status line and the notes that are
  // checked below.
  f.frame();
  EXPECT_GE(repaints, 2);
  std::vector<std::string> lines = request_lines(server);
  // Stopped, removed, then the networks by the project's label; no volume is asked for.
  ASSERT_EQ(lines.size(), 7U);
  // Decoded, the filter is {"label":["com.docker.compose.project=shop"]}. The four requests before
  // it are a stop and a removal for each of the two containers.
  EXPECT_EQ(lines[4], "GET /v1.40/networks?filters=%7B%22label%22%3A%5B%22com.docker.compose.project%3Dshop%22%5D%7D HTTP/1.1");
  // Only the network deletions are sorted, as their order is not fixed. The first five requests
  // keep the order in which they arrived.
  std::sort(lines.begin() + 5, lines.end());
  EXPECT_EQ(lines[5], "DELETE /v1.40/networks/n1 HTTP/1.1");
  EXPECT_EQ(lines[6], "DELETE /v1.40/networks/n2 HTTP/1.1");
  const auto notes = f.painter.texts(Drawn::Kind::Note);
  ASSERT_EQ(notes.size(), 2U);
  // Containers are named without the leading slash that Docker puts before the name, followed by
  // the daemon's own message.
  EXPECT_EQ(notes[0], "shop-db-1: Docker responded with status code 409: You cannot remove a running container d");
  EXPECT_EQ(notes[1], "network shop_default: Docker responded with status code 403: error while removing network: "
                      "network shop_default id n1 has active endpoints");
  // The status line has room for the first failure and gives the rest as a number: two notes make
  // "1 more".
  EXPECT_EQ(f.painter.texts(Drawn::Kind::StatusLine),
            std::vector<std::string>{"Remove of shop failed: " + notes[0] + " (and 1 more in its pane)"});
}

TEST(ProjectPane, AndItsVolumesRemovesTheVolumesLabelledWithTheProject) {
  test::ScriptedServer server({}, {
      {"POST /v1.40/containers/", test::reply(204)},
      {"DELETE /v1.40/containers/", test::reply(204)},
      {"GET /v1.40/networks?", test::reply(200, "[]")},
      {"GET /v1.40/volumes?", test::reply(200, R"({"Volumes":[{"Name":"shop_data"}],"Warnings":null})")},
      {"DELETE /v1.40/volumes/shop_data ", test::reply(204)},
  });
  const test::DockerHost host(server.address());
  AppFixture f;
  show(f, {composed("w", "exited", "shop", "web")});
  f.painter.click("shop");
  f.frame();
  f.painter.click("Remove");
  f.frame();
  // Pressed in place of the second "Remove": it answers the question and adds the volumes to what
  // is removed.
  f.painter.click("and its volumes");
  f.frame();
  test::run_all(f.jobs);
  f.frame();
  const std::vector<std::string> lines = request_lines(server);
  // The empty network list leads to no deletion, so the volume list is the fourth request and the
  // volume's deletion the fifth and last.
  ASSERT_EQ(lines.size(), 5U);
  EXPECT_EQ(lines[3], "GET /v1.40/volumes?filters=%7B%22label%22%3A%5B%22com.docker.compose.project%3Dshop%22%5D%7D HTTP/1.1");
  EXPECT_EQ(lines[4], "DELETE /v1.40/volumes/shop_data HTTP/1.1");
  EXPECT_TRUE(f.painter.texts(Drawn::Kind::StatusLine).empty());
  // Once everything went through, neither the question nor a failure is left in the pane.
  EXPECT_TRUE(f.painter.texts(Drawn::Kind::Note).empty());
}

TEST(ProjectPane, ItsLogFollowsAtMostThirtyTwoContainersAndSaysSo) {
  AppFixture f;
  f.app->follow_logs = true;
  std::vector<wire::ContainerSummary> list;
  // 40 containers exceed the limit of 32, and i % 3 spreads them over the services s0, s1 and s2.
  for (int i = 0; i < 40; ++i) {
    list.push_back(composed("c" + std::to_string(i), "running", "big", "s" + std::to_string(i % 3)));
  }
  show(f, std::move(list));
  f.painter.click("big");
  f.frame();
  f.frame();
  // The streams are asked for (their jobs wait unrun here): the first 32 of the list, three services.
  ASSERT_TRUE(f.instances().project_log);
  // Refers into the optional, so it must not be used after the click on "Store" below, which
  // empties it.
  const app::ProjectLog& log = *f.instances().project_log;
  // Checked with ASSERT because back() on an empty list is undefined. Counting from c0, the 32nd
  // stream is c31.
  ASSERT_EQ(log.streams.size(), app::max_project_log_streams);
  EXPECT_EQ(log.streams.back().id, "c31");
  EXPECT_EQ(log.services, (std::vector<std::string>{"s0", "s1", "s2"}));
  EXPECT_TRUE(has(f.painter, Drawn::Kind::Label, "Following 32 of 40 containers."));
  // It goes with the pane.
  f.painter.click("Store");
  f.frame();
  EXPECT_FALSE(f.instances().project_log);
}

// The pane belongs to a project or to a container, and selecting one clears the other.
TEST(ProjectPane, ThePaneGoesWithItsProject) {
  AppFixture f;
  show(f, {composed("w", "running", "shop", "web"), loose("solo")});
  f.painter.click("shop");
  f.frame();
  EXPECT_TRUE(f.instances().selected_project);
  // A container's row takes the pane from the project's.
  f.painter.click("solo");
  f.frame();
  EXPECT_FALSE(f.instances().selected_project);
  EXPECT_TRUE(f.instances().selected);
  f.painter.click("shop");
  f.frame();
  EXPECT_FALSE(f.instances().selected);
  // The new list holds no container of "shop", so the selection has nothing left to show and must
  // be dropped.
  show(f, {loose("solo")});
  f.frame();
  EXPECT_FALSE(f.instances().selected_project);
}

}  // namespace
}  // namespace zarured::pages::project_pane_test
