/*
 * Exercises the Instances page by drawing it into a recording painter and comparing what was drawn
 * with literal tables. Most tests put a container list straight into the application, while those
 * about requests start a scripted server first and compare the request lines it received. A click
 * is queued on the painter, takes effect in the next frame, and may queue a job that runs only
 * when the test runs the jobs; state is therefore checked after the frame, requests after the
 * jobs, and changed drawing often in one more frame.
 */
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/job_runner.hpp"
#include "support/app_fixture.hpp"
#include "support/page_rows.hpp"
#include "support/scripted_server.hpp"
#include "support/capture.hpp"

namespace zarured::pages {
namespace {

using test::AppFixture;
using test::Drawn;
using test::reply;
using test::rows;

// Fills just the three fields that the filter and the text columns need. The ID stays unset, so
// rows made from this have no "Stop" button and four cells; tests that need the button set the ID
// themselves.
wire::ContainerSummary container(std::optional<std::string> state, std::optional<std::vector<std::string>> names,
                                 std::optional<std::string> image) {
  wire::ContainerSummary c;
  c.State = std::move(state);
  c.Names = std::move(names);
  c.Image = std::move(image);
  return c;
}

// The list arrives as the container list job posts it: the running rows are picked out as it is applied.
void show(AppFixture& f, std::vector<wire::ContainerSummary> list) {
  // The page is set directly instead of by clicking "Instances", because the click would also
  // queue a fetch. Tests that count jobs, requests or repaints after this rely on starting from
  // nothing.
  f.app->page = app::Page::Instances;
  f.apply(app::ContainerList{std::move(list)});
}

// The state is compared exactly: another case or a stray space hides the row. An absent state
// counts as running, but an empty string does not, so the two must not be folded together.
TEST(InstancesPage, ShowsOnlyRecordsWithoutStateOrExactlyRunning) {
  struct Case {
    std::optional<std::string> state;
    bool shown;
  };
  const Case cases[] = {
      {std::nullopt, true}, {"running", true},     {"Running", false}, {"running ", false},
      {" running", false},  {"exited", false},     {"created", false}, {"paused", false},
      {"", false},          {"RUNNING", false},
  };
  // A new fixture for each case keeps the list and drawing of one state from reaching the next.
  for (const auto& c : cases) {
    AppFixture f;
    show(f, {container(c.state, std::vector<std::string>{"/web"}, "nginx:latest")});
    const auto drawn = rows(f.frame());
    // The last cell is the ports column, empty because no ports were given. For the absent state
    // the third cell is empty too.
    const std::vector<std::vector<std::string>> expected =
        c.shown ? std::vector<std::vector<std::string>>{{"web", "nginx:latest", c.state.value_or(""), ""}}
                : std::vector<std::vector<std::string>>{};
    // The absent state is printed as "(absent)" so that its failure can be told from that of the
    // empty string.
    EXPECT_EQ(drawn, expected) << "State " << c.state.value_or("(absent)");
    // The heading is drawn in each case, also when the filter leaves no row.
    EXPECT_EQ(f.painter.texts(Drawn::Kind::Heading), std::vector<std::string>{"Instances page"});
  }
}

TEST(InstancesPage, RowsKeepListOrderFirstNameWithoutTheSlashAndEmptyTextsForMissingFields) {
  AppFixture f;
  show(f, {
              container("running", std::vector<std::string>{"/first", "/alias"}, "a:1"),
              container("exited", std::vector<std::string>{"/stopped"}, "b:1"),
              container(std::nullopt, std::nullopt, "c:1"),
              container("running", std::vector<std::string>{}, std::nullopt),
              container("running", std::vector<std::string>{"no-slash"}, "sha256:0123"),
              container("running", std::vector<std::string>{"/first"}, "a:1"),
          });
  // Five rows come from six records, since the exited one is dropped. A missing name list and an
  // empty one both give an empty name, only a leading slash is removed, and the repeated record is
  // kept as a row of its own.
  const std::vector<std::vector<std::string>> expected{
      {"first", "a:1", "running", ""},
      {"", "c:1", "", ""},
      {"", "", "running", ""},
      {"no-slash", "sha256:0123", "running", ""},
      {"first", "a:1", "running", ""}};
  EXPECT_EQ(rows(f.frame()), expected);
  // Every label is in a row: the four columns of each.
  EXPECT_EQ(f.painter.texts(Drawn::Kind::Label).size(), 4 * expected.size());
  // Rows with equal texts still get ids of their own.
  auto ids = f.painter.texts(Drawn::Kind::Row);
  // Sorting brings equal ids next to each other, which is what adjacent_find needs to notice a
  // duplicate. The first and last rows have the same texts, so ids made from the texts alone would
  // collide here.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
  // No controls on this page besides the navigation.
  EXPECT_EQ(f.painter.texts(Drawn::Kind::Button).size(), 5U);
}

TEST(InstancesPage, EmptyOrOnlyStoppedShowsOnlyTheHeading) {
  for (const bool only_stopped : {false, true}) {
    AppFixture f;
    // An empty list and a list whose records are all filtered out must look the same: the heading,
    // no rows, and no label in their place.
    show(f, only_stopped ? std::vector<wire::ContainerSummary>{container("exited", std::vector<std::string>{"/a"}, "x"),
                                                               container("dead", std::vector<std::string>{"/b"}, "y")}
                         : std::vector<wire::ContainerSummary>{});
    auto& painter = f.frame();
    EXPECT_TRUE(rows(painter).empty());
    EXPECT_EQ(painter.texts(Drawn::Kind::Heading), std::vector<std::string>{"Instances page"});
    EXPECT_TRUE(painter.texts(Drawn::Kind::Label).empty());
  }
}

TEST(InstancesPage, TheRunningRowsAreOneListThatDrawsOnlyTheRowsInView) {
  AppFixture f;
  std::vector<wire::ContainerSummary> list;
  // Of each three containers two run, so 300 give 200 running rows. Running row r is container 3 *
  // (r / 2) + r % 2: row 100 is container 150, row 101 is 151 and row 102 is 153.
  for (int i = 0; i < 300; ++i) {
    // Every third container is stopped.
    list.push_back(container(i % 3 == 2 ? "exited" : "running", std::vector<std::string>{"/c" + std::to_string(i)},
                             "img:" + std::to_string(i)));
  }
  show(f, std::move(list));
  // The view starts at row 100 and is three rows high, so the test can tell a list that draws its
  // visible part from one that draws everything.
  f.painter.view_rows(100, 3);
  f.frame();
  const auto lists = f.painter.texts(Drawn::Kind::List);
  ASSERT_EQ(lists.size(), 1U);
  EXPECT_EQ(f.painter.drawn.back().count, 200U);  // the list's end: rows of running containers only
  // Running rows 100, 101, 102 are containers 150, 151 and 153 (152 is stopped).
  EXPECT_EQ(rows(f.painter), (std::vector<std::vector<std::string>>{
                                 {"c150", "img:150", "running", ""},
                                 {"c151", "img:151", "running", ""},
                                 {"c153", "img:153", "running", ""}}));
  // These are positions among the running rows, not in the container list: 100 to 102 here,
  // although the containers are 150, 151 and 153.
  EXPECT_EQ(f.painter.drawn_rows, (std::vector<std::size_t>{100, 101, 102}));

  // A newer list replaces the rows as a whole; rows past its end are not drawn.
  f.apply(app::ContainerList{{container("exited", std::nullopt, "x"),
                                         container(std::nullopt, std::vector<std::string>{"/only"}, "y")}});
  // The view still starts at row 100, while the new list has a single running row. Nothing may be
  // drawn or read past the end; the row appears once the view is moved back to the top.
  f.frame();
  EXPECT_TRUE(rows(f.painter).empty());
  f.painter.view_rows(0, 3);
  EXPECT_EQ(rows(f.frame()), (std::vector<std::vector<std::string>>{{"only", "y", "", ""}}));
}

TEST(InstancesPage, TheInstancesButtonFetchesAllContainersAndShowsTheRunningOnes) {
  const std::string body = R"([{"Id":"c1","Names":["/web"],"Image":"nginx:latest","State":"running"},)"
                           R"({"Id":"c2","Names":["/old"],"Image":"nginx:1","State":"exited"}])";
  // The server is made first, then the host that uses its address, then the application. Locals
  // are destroyed in reverse order, so the server is still there when the application goes.
  test::ScriptedServer server({test::reply(200, body)});
  const test::DockerHost host(server.address());
  AppFixture f;
  f.painter.click("Instances");
  // This frame handles the click: it changes the page and queues the fetch. The rows stay empty
  // until the job has run and its list is applied.
  EXPECT_TRUE(rows(f.frame()).empty());
  EXPECT_EQ(f.app->page, app::Page::Instances);
  test::run_all(f.jobs);
  EXPECT_EQ(f.ui->repaints, 1);
  EXPECT_EQ(rows(f.frame()), (std::vector<std::vector<std::string>>{{"Stop", "web", "nginx:latest", "running", ""}}));
  // Both containers are kept, though one row is drawn. The filter works on what is shown, not on
  // what is stored, which lets stopped ones be shown without another fetch.
  EXPECT_EQ(f.app->containers.size(), 2U);
  ASSERT_EQ(server.requests().size(), 1U);
  // The query asks for all containers, stopped ones included, and %7B%7D is the percent-encoded
  // empty JSON object {}.
  EXPECT_TRUE(server.requests()[0].starts_with("GET /v1.40/containers/json?all=true&size=false&filters=%7B%7D "));
}

TEST(InstancesPage, EachRowWithAnIdHasAStopButtonThatStopsThatContainer) {
  // One stop succeeds and one fails, so both outcomes are covered in a single run. The ID "c/3"
  // has a slash to show that it is escaped in the path.
  test::ScriptedServer server({test::reply(204), test::reply(404, R"({"message":"No such container: c/3"})")});
  const test::DockerHost host(server.address());
  AppFixture f;
  auto with_id = [](std::string id, std::string name) {
    auto c = container("running", std::vector<std::string>{std::move(name)}, "img");
    c.Id = std::move(id);
    return c;
  };
  show(f, {with_id("c1", "/a"), container("running", std::vector<std::string>{"/no-id"}, "img"),
           with_id("c/3", "/b")});
  // The button leads each row that has an ID.
  EXPECT_EQ(rows(f.frame()),
            (std::vector<std::vector<std::string>>{{"Stop", "a", "img", "running", ""},
                                                   {"no-id", "img", "running", ""},
                                                   {"Stop", "b", "img", "running", ""}}));

  // Stop on the last row, then on the first: each stops its own container by its ID.
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  // Occurrences count from 0 over the buttons drawn, not over the rows. The middle row has no ID
  // and so no button, which makes occurrence 1 the third row's.
  f.painter.click("Stop", 1);
  f.frame();
  f.painter.click("Stop", 0);
  f.frame();
  EXPECT_EQ(f.app->page, app::Page::Instances);
  test::run_all(f.jobs);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2U);
  std::vector<std::string> lines;
  for (const auto& r : requests) {
    // Only the request line is kept, up to the first CRLF, so the headers play no part in the
    // comparison.
    lines.push_back(r.substr(0, r.find("\r\n")));
  }
  // Both stops are queued before either runs, so the check sorts the lines instead of relying on
  // their order of arrival. "c%2F3" sorts before "c1" because '%' comes before '1'.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"POST /v1.40/containers/c%2F3/stop?t=10 HTTP/1.1",
                                             "POST /v1.40/containers/c1/stop?t=10 HTTP/1.1"}));
  // A stop that succeeds posts nothing: the row goes with the next list. The failed stop writes
  // its one line, and shows it in the status line.
  EXPECT_EQ(f.ui->repaints, 1);
  // The stopped container is still in the list: a stop does not edit the list itself.
  EXPECT_EQ(f.app->containers.size(), 3U);
  EXPECT_EQ(captured_err.take(), "Docker responded with status code 404: No such container: c/3\n");
  f.frame();
  EXPECT_EQ(f.painter.texts(Drawn::Kind::StatusLine),
            std::vector<std::string>{"Stop failed: Docker responded with status code 404: No such container: c/3"});
}

TEST(InstancesPage, StoreAndNetworkStartNoJob) {
  // No replies are scripted, as no connection is expected; the count at the end confirms that none
  // was made.
  test::ScriptedServer server({});
  const test::DockerHost host(server.address());
  AppFixture f;
  for (const char* button : {"Network", "Store"}) {
    f.painter.click(button);
    f.frame();
    // Polled after each button, so a job started by one of them is reported under that button's
    // name.
    EXPECT_EQ(f.jobs.poll(), 0U) << button;
  }
  EXPECT_EQ(server.connections(), 0U);
}

// A complete record for the pane's tests: the ID makes the actions possible, and the status and
// ports fill the texts that container() leaves empty. The image is the same for all, so rows are
// told apart by name.
wire::ContainerSummary full(std::string id, std::string name, std::string state, std::string status,
                            std::vector<wire::Port> ports = {}) {
  auto c = container(std::move(state), std::vector<std::string>{std::move(name)}, "web:latest");
  c.Id = std::move(id);
  c.Status = std::move(status);
  c.Ports = std::move(ports);
  return c;
}

std::vector<wire::ContainerSummary> sample_list() {
  // The first container covers three port cases: published on IPv4, the same port published on
  // IPv6, and exposed without a host port. The stopped one sits between two running ones, so
  // showing it shifts the row after it.
  return {full("c1", "/web", "running", "Up 3 minutes",
               {{"0.0.0.0", 80, 8080, "tcp"}, {"::", 80, 8080, "tcp"}, {std::nullopt, 443, std::nullopt, "tcp"}}),
          full("c2", "/old", "exited", "Exited (1) 3 minutes ago"),
          full("c3", "/db", "running", "Up 1 second")};
}

// What the pane draws: labels, buttons as "[caption]", links as "<label url>".
std::vector<std::string> pane(const test::RecordingPainter& painter) {
  // Collects from the section named "container" to the first section end after it, in drawing
  // order. Without that section the result is empty, which is how the tests see that nothing is
  // selected.
  std::vector<std::string> out;
  bool inside = false;
  for (const Drawn& d : painter.drawn) {
    if (d.kind == Drawn::Kind::Section && d.text == "container") {
      inside = true;
    } else if (inside && d.kind == Drawn::Kind::SectionEnd) {
      break;
    } else if (inside && d.kind == Drawn::Kind::Label) {
      out.push_back(d.text);
    } else if (inside && d.kind == Drawn::Kind::Button) {
      out.push_back("[" + d.text + "]");
    } else if (inside && d.kind == Drawn::Kind::Hyperlink) {
      out.push_back("<" + d.text + " " + d.url + ">");
    }
  }
  return out;
}

TEST(InstancesPage, ShowStoppedListsEveryContainerWithItsStateAndPorts) {
  AppFixture f;
  show(f, sample_list());
  auto& painter = f.frame();
  EXPECT_EQ(painter.texts(Drawn::Kind::Checkbox), std::vector<std::string>{"Show stopped"});
  // The row's column lists each binding by itself, puts the IPv6 address in brackets and gives an
  // unpublished port without an arrow. The pane differs: it merges the two bindings into one link.
  const std::string ports = "0.0.0.0:8080->80/tcp, [::]:8080->80/tcp, 443/tcp";
  EXPECT_EQ(rows(painter), (std::vector<std::vector<std::string>>{{"Stop", "web", "web:latest", "running", ports},
                                                                   {"Stop", "db", "web:latest", "running", ""}}));
  f.painter.click("Show stopped");
  f.frame();
  EXPECT_TRUE(f.instances().show_stopped);
  // Read from a frame after the one that handled the click. The stopped container takes its place
  // in list order and has no "Stop", though it has an ID.
  EXPECT_EQ(rows(f.frame()), (std::vector<std::vector<std::string>>{
                                 {"Stop", "web", "web:latest", "running", ports},
                                 {"old", "web:latest", "exited", ""},
                                 {"Stop", "db", "web:latest", "running", ""}}));
  EXPECT_EQ(f.painter.drawn_rows, (std::vector<std::size_t>{0, 1, 2}));
  f.painter.click("Show stopped");
  f.frame();
  EXPECT_EQ(rows(f.frame()).size(), 2U);
}

TEST(InstancesPage, AClickOnARowsTextSelectsItAndItsPaneShowsBelowAFewRows) {
  AppFixture f;
  show(f, sample_list());
  f.instances().show_stopped = true;
  EXPECT_TRUE(pane(f.frame()).empty());
  f.painter.click("old");
  f.frame();
  ASSERT_TRUE(f.instances().selected);
  // The selection is checked by ID, because the row's position changes with the filter and with
  // newer lists.
  EXPECT_EQ(f.instances().selected->id, "c2");
  auto& painter = f.frame();
  // The selected row is highlighted; the list leaves the pane the rest.
  std::vector<bool> selected;
  for (const Drawn& d : painter.drawn) {
    if (d.kind == Drawn::Kind::Selectable) {
      selected.push_back(d.on);
    } else if (d.kind == Drawn::Kind::List) {
      EXPECT_EQ(d.rows_in_view, 5U);
    }
  }
  EXPECT_EQ(selected, (std::vector<bool>{false, true, false}));
  EXPECT_EQ(pane(painter), (std::vector<std::string>{"old", "Image: web:latest",
                                                     "State: exited \u00B7 Exited (1) 3 minutes ago", "[Start]",
                                                     "[Restart]", "[Remove]", "[Copy]"}));
  // A running one: "Stop" in place of "Start", and its published TCP ports, twins merged.
  f.painter.click("web");
  f.frame();
  EXPECT_EQ(pane(f.frame()),
            (std::vector<std::string>{"web", "Image: web:latest", "State: running \u00B7 Up 3 minutes", "[Stop]",
                                      "[Restart]", "[Remove]", "[Terminal]",
                                      "<localhost:8080 -> 80/tcp http://localhost:8080/>", "[Copy]", "[Copy]"}));
  // The selection stays with its container when the list changes order, and goes with it.
  f.apply(app::ContainerList{{sample_list()[2], sample_list()[0]}});
  ASSERT_TRUE(f.instances().selected);
  // The new list is db, then web, so the selected container moved from index 0 to index 1 and the
  // index had to be found again from its ID.
  EXPECT_EQ(f.instances().selected->index, 1U);
  EXPECT_EQ(pane(f.frame()).front(), "web");
  f.apply(app::ContainerList{{sample_list()[2]}});
  EXPECT_FALSE(f.instances().selected);
  EXPECT_TRUE(pane(f.frame()).empty());
}

TEST(InstancesPage, ThePortLinkOpensItsUrlThroughTheBrowserAndCopyPutsItOnTheClipboard) {
  AppFixture f;
  show(f, sample_list());
  f.painter.click("web");
  f.frame();
  f.painter.click("localhost:8080 -> 80/tcp");
  f.frame();
  EXPECT_EQ(f.painter.opened, std::vector<std::string>{"http://localhost:8080/"});
  // The first "Copy" drawn is the one beside the port link, so the URL is what reaches the
  // clipboard.
  f.painter.click("Copy");
  f.frame();
  EXPECT_EQ(f.painter.copied, std::vector<std::string>{"http://localhost:8080/"});
  // Nothing is asked of the daemon, that frame or any other (the log aside, off here).
  EXPECT_EQ(f.jobs.poll(), 0U);
}

// Each button of the pane sends its request for the selected container; "Remove" on one that
// runs asks once, and "Stop and remove" forces it.
TEST(InstancesPage, ThePanesButtonsStartStopRestartAndRemoveTheSelectedContainer) {
  test::ScriptedServer server({reply(204), reply(204), reply(204), reply(204), reply(204), reply(204)});
  const test::DockerHost host(server.address());
  AppFixture f;
  show(f, sample_list());
  f.instances().show_stopped = true;
  // Runs the jobs after each click, so one request is finished before the next is queued. That is
  // why the lines below can be compared in click order without sorting.
  const auto click = [&f](const std::string& caption, int occurrence = 0) {
    f.painter.click(caption, occurrence);
    f.frame();
    test::run_all(f.jobs);
  };
  click("old");
  click("Start");
  click("Restart");
  click("Remove");  // a stopped one: at once, without force
  click("web");
  click("Stop", 2);  // the pane's, after the two rows'
  EXPECT_FALSE(f.instances().remove_asked);
  // No newer list has arrived since the stop above, so the page still holds this container as
  // running and "Remove" asks before doing anything.
  click("Remove");
  EXPECT_TRUE(f.instances().remove_asked);
  EXPECT_EQ(pane(f.frame()), (std::vector<std::string>{"web", "Image: web:latest",
                                                       "State: running \u00B7 Up 3 minutes", "[Stop]", "[Restart]",
                                                       "[Remove]", "[Terminal]", "It runs: removing it stops it first.",
                                                       "[Stop and remove]", "[Cancel]",
                                                       "<localhost:8080 -> 80/tcp http://localhost:8080/>", "[Copy]",
                                                       "[Copy]"}));
  click("Cancel");
  EXPECT_FALSE(f.instances().remove_asked);
  // "Cancel" took the question away, so it has to be asked again before "Stop and remove" is there
  // to click.
  click("Remove");
  click("Stop and remove");
  EXPECT_FALSE(f.instances().remove_asked);
  std::vector<std::string> lines;
  for (const auto& request : server.requests()) {
    lines.push_back(request.substr(0, request.find("\r\n")));
  }
  // The stopped container is deleted without force and the running one with force=1. The first
  // "Remove" on the running one and the "Cancel" sent nothing, or there would be more lines.
  EXPECT_EQ(lines, (std::vector<std::string>{"POST /v1.40/containers/c2/start HTTP/1.1",
                                             "POST /v1.40/containers/c2/restart?t=10 HTTP/1.1",
                                             "DELETE /v1.40/containers/c2 HTTP/1.1",
                                             "POST /v1.40/containers/c1/stop?t=10 HTTP/1.1",
                                             "DELETE /v1.40/containers/c1?force=1 HTTP/1.1"}));
  // Successes post nothing: the list that the events bring shows what they did.
  EXPECT_EQ(f.ui->repaints, 0);
  EXPECT_TRUE(f.frame().texts(Drawn::Kind::StatusLine).empty());
}

// A failure shows the daemon's words in the status line, the next replaces it, a click takes it away.
TEST(InstancesPage, AnActionThatFailsShowsInTheStatusLineUntilTheNextOrAClick) {
  // The text as it must be shown, with plain quotes. The reply below carries the same words as
  // JSON, where each quote is escaped by a backslash, so the match also shows that the message is
  // decoded and not cut at a quote or colon.
  const std::string oci = "OCI runtime create failed: container_linux.go:380: starting container process caused: "
                          "exec: \"/nope\": stat /nope: no such file or directory: unknown";
  test::ScriptedServer server({reply(400, R"({"message":")" + std::string("OCI runtime create failed: container_linux.go:380: "
                                                                          "starting container process caused: exec: \\\"/nope\\\": "
                                                                          "stat /nope: no such file or directory: unknown") + R"("})"),
                               reply(409, R"({"message":"cannot remove a running container"})")});
  const test::DockerHost host(server.address());
  AppFixture f;
  show(f, sample_list());
  f.instances().show_stopped = true;
  f.painter.click("old");
  f.frame();
  f.painter.click("Start");
  f.frame();
  test::run_all(f.jobs);
  // Unlike a success, a failure asks for a repaint, since the status line has something new to
  // show.
  EXPECT_EQ(f.ui->repaints, 1);
  EXPECT_EQ(f.frame().texts(Drawn::Kind::StatusLine),
            std::vector<std::string>{"Start failed: Docker responded with status code 400: " + oci});
  // Clicked while the first failure is still shown. The expected vector has one entry, so the
  // second message must replace the first and not be added to it.
  f.painter.click("Restart");
  f.frame();
  test::run_all(f.jobs);
  EXPECT_EQ(f.frame().texts(Drawn::Kind::StatusLine),
            std::vector<std::string>{"Restart failed: Docker responded with status code 409: cannot remove a running container"});
  f.painter.click_status_line();
  f.frame();
  EXPECT_TRUE(f.frame().texts(Drawn::Kind::StatusLine).empty());
}

}  // namespace
}  // namespace zarured::pages
