// Compose projects on Instances against the real daemon of the docker_peer fixture
// (DOCKER_HOST). The machine has no compose: the containers, networks and volumes are made with
// the labels compose puts on them, through the docker command line.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "app/projects.hpp"
#include "pages/project_pane.hpp"
#include "support/app_fixture.hpp"
#include "support/capture.hpp"
#include "support/docker_cli.hpp"
#include "support/job_runner.hpp"
#include "support/job_thread.hpp"
#include "support/page_rows.hpp"

namespace zarured::pages::projects_peer_test {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using test::AppFixture;
using test::docker;
using test::Drawn;
using test::frames_until;
using test::JobThread;
using test::rows;
using test::sample;
using test::unique;

// A project made as compose makes one, removed at the end with all it holds.
struct ComposeProject {
  std::string name;
  std::vector<std::string> containers;
  std::vector<std::string> networks;
  std::vector<std::string> volumes;

  explicit ComposeProject(std::string project) : name(std::move(project)) {}
  ComposeProject(const ComposeProject&) = delete;
  ComposeProject& operator=(const ComposeProject&) = delete;
  ~ComposeProject() {
    for (const std::string& container : containers) {
      (void)docker("rm -f " + container);
    }
    for (const std::string& network : networks) {
      (void)docker("network rm " + network);
    }
    for (const std::string& volume : volumes) {
      (void)docker("volume rm " + volume);
    }
  }

  // The container of `service` (number 1) named `container` (compose's PROJECT-SERVICE-1 when
  // empty), run or only created; `options` go before the image, `command` after it.
  [[nodiscard]] bool add(const std::string& service, const std::string& depends_on, bool run,
                         const std::string& options = {}, const std::string& command = {}, std::string container = {}) {
    if (container.empty()) {
      container = name + "-" + service + "-1";
    }
    containers.push_back(container);
    const std::string labels = " --label com.docker.compose.project=" + name +
                               " --label com.docker.compose.service=" + service +
                               " --label com.docker.compose.container-number=1" +
                               " --label com.docker.compose.oneoff=False" +
                               " --label com.docker.compose.project.working_dir=/srv/" + name +
                               " --label com.docker.compose.project.config_files=/srv/" + name + "/compose.yaml" +
                               " --label com.docker.compose.depends_on=" + depends_on;
    return docker(std::string(run ? "run -d" : "create") + " --name " + container + labels + " " + options + " " +
                  sample + " " + command)
        .has_value();
  }
  // Its network `key` (PROJECT_KEY) and volume `key`, labelled as compose labels them.
  [[nodiscard]] bool add_network(const std::string& key) {
    networks.push_back(name + "_" + key);
    return docker("network create --label com.docker.compose.project=" + name +
                  " --label com.docker.compose.network=" + key + " " + networks.back())
        .has_value();
  }
  [[nodiscard]] bool add_volume(const std::string& key) {
    volumes.push_back(name + "_" + key);
    return docker("volume create --label com.docker.compose.project=" + name +
                  " --label com.docker.compose.volume=" + key + " " + volumes.back())
        .has_value();
  }
};

// What the daemon says of `name` (a container, `kind` "container"; or "network", "volume"), or
// null when it has none of that name.
json::value inspect(const std::string& kind, const std::string& name) {
  const auto out = docker(kind + " inspect " + name);
  return out ? json::parse(*out).as_array().at(0) : json::value();
}

std::string state_time(const std::string& container, const char* member) {
  const json::value record = inspect("container", container);
  return record.is_null() ? std::string() : std::string(record.at("State").at(member).as_string());
}

// Whether `done` holds within ten seconds, asked every 50 ms.
template <class Done>
bool eventually(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The container's log as the docker command line prints it (standard output alone).
std::string logs_of(const std::string& container) { return docker("logs " + container).value_or(""); }

struct Peer {
  AppFixture f;

  // Clicks `caption` (its n-th), draws the frame, and runs the jobs that started to their end.
  void click(const std::string& caption, int occurrence = 0) {
    f.painter.click(caption, occurrence);
    f.frame();
    test::run_all(f.jobs);
    f.frame();
  }
  // The Instances page with a fresh list.
  void instances(bool show_stopped) {
    click("Instances");
    f.instances().show_stopped = show_stopped;
    f.frame();
  }
  // Clicks the pane's button `caption` (the list's rows have theirs before it), and runs what it started.
  void pane_click(const std::string& caption) {
    int before = 0;
    for (const Drawn& d : f.painter.drawn) {
      if (d.kind == Drawn::Kind::Section) {
        break;
      }
      before += d.kind == Drawn::Kind::Button && d.text == caption ? 1 : 0;
    }
    click(caption, before);
    // What the action reported goes to the status line, which the next frame shows.
    f.frame();
  }
  [[nodiscard]] std::vector<std::string> status() const { return f.painter.texts(Drawn::Kind::StatusLine); }
};

// The rows of project `name`: its own and those under it.
std::vector<std::vector<std::string>> project_rows(const test::RecordingPainter& painter, const std::string& name) {
  const auto all = rows(painter);
  std::vector<std::vector<std::string>> out;
  for (auto row = all.begin(); row != all.end(); ++row) {
    if (row->size() > 1 && (*row)[1] == name) {
      out.push_back(*row);
      // A running container's row starts with its "Stop".
      const auto member = [](const std::vector<std::string>& r) {
        return !r.empty() && r[r.front() == "Stop" && r.size() > 1 ? 1 : 0].starts_with("  ");
      };
      for (auto under = row + 1; under != all.end() && member(*under); ++under) {
        out.push_back(*under);
      }
    }
  }
  return out;
}

// Where the row of project `name` is among the rows.
std::ptrdiff_t row_of(const test::RecordingPainter& painter, const std::string& name) {
  const auto all = rows(painter);
  return std::find_if(all.begin(), all.end(), [&](const auto& row) { return row.size() > 1 && row[1] == name; }) -
         all.begin();
}

TEST(ProjectsPeer, ProjectsAreRowsInTheListsOrderWithTheirCountsAndShowStoppedAppliesInside) {
  // The projects' names sort one way, their containers' the other.
  const std::string token = unique("");
  ComposeProject late("zz" + token);
  ComposeProject early("aa" + token);
  ASSERT_TRUE(late.add("web", "", true, {}, {}, "aa" + token + "-web"));
  ASSERT_TRUE(late.add("db", "", true, {}, {}, "aa" + token + "-db"));
  ASSERT_TRUE(late.add("worker", "", false, {}, {}, "aa" + token + "-worker"));
  ASSERT_TRUE(early.add("api", "", true, {}, {}, "zz" + token + "-api"));
  const std::string outside = "zarured-outside-" + token;
  late.containers.push_back(outside);
  ASSERT_TRUE(docker("run -d --name " + outside + " " + sample));

  Peer peer;
  peer.instances(false);
  // The daemon lists the newest first: the project made last comes first.
  const auto late_rows = project_rows(peer.f.painter, late.name);
  ASSERT_EQ(late_rows.size(), 3U);
  EXPECT_EQ(late_rows[0], (std::vector<std::string>{"-", late.name, "2 of 3 running", "/srv/" + late.name}));
  std::vector<std::string> members{late_rows[1][1], late_rows[2][1]};
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<std::string>{"  db 1", "  web 1"}));
  EXPECT_EQ(project_rows(peer.f.painter, early.name).size(), 2U);
  EXPECT_LT(row_of(peer.f.painter, early.name), row_of(peer.f.painter, late.name));
  // The container outside any project has a row of its own.
  const auto all = rows(peer.f.painter);
  EXPECT_NE(std::find(all.begin(), all.end(), std::vector<std::string>{"Stop", outside, sample, "running", ""}),
            all.end());

  peer.f.instances().show_stopped = true;
  peer.f.frame();
  EXPECT_EQ(project_rows(peer.f.painter, late.name).size(), 4U);
}

TEST(ProjectsPeer, StopStartAndRestartFollowTheDependencies) {
  ComposeProject project(unique("zarured-deps"));
  ASSERT_TRUE(project.add("db", "", true));
  ASSERT_TRUE(project.add("web", "db:service_started:false", true));
  const std::string db = project.name + "-db-1";
  const std::string web = project.name + "-web-1";

  Peer peer;
  peer.instances(false);
  peer.click(project.name);

  peer.pane_click("Stop");
  EXPECT_EQ(peer.status(), std::vector<std::string>{});
  EXPECT_EQ(inspect("container", db).at("State").at("Status"), "exited");
  EXPECT_EQ(inspect("container", web).at("State").at("Status"), "exited");
  // What depends on the database stopped before it (RFC 3339 with nanoseconds sorts as text).
  EXPECT_LE(state_time(web, "FinishedAt"), state_time(db, "FinishedAt"));

  peer.instances(false);
  EXPECT_EQ(project_rows(peer.f.painter, project.name).front()[2], "0 of 2 running");
  peer.pane_click("Start");
  EXPECT_EQ(inspect("container", web).at("State").at("Status"), "running");
  EXPECT_LE(state_time(db, "StartedAt"), state_time(web, "StartedAt"));

  const std::string started = state_time(web, "StartedAt");
  peer.instances(false);
  EXPECT_EQ(project_rows(peer.f.painter, project.name).front()[2], "2 of 2 running");
  peer.pane_click("Restart");
  EXPECT_EQ(peer.status(), std::vector<std::string>{});
  EXPECT_GT(state_time(web, "StartedAt"), started);
  EXPECT_LE(state_time(db, "StartedAt"), state_time(web, "StartedAt"));
}

TEST(ProjectsPeer, RemoveLeavesNamedVolumesUnlessAskedAndTakesContainersAndNetworks) {
  for (const bool volumes : {false, true}) {
    ComposeProject project(unique("zarured-down"));
    ASSERT_TRUE(project.add_network("default"));
    ASSERT_TRUE(project.add_volume("data"));
    const std::string attached = "--network " + project.networks[0] + " -v " + project.volumes[0] + ":/data";
    ASSERT_TRUE(project.add("db", "", true, attached));
    ASSERT_TRUE(project.add("web", "db:service_started:false", true, attached));
    ASSERT_TRUE(project.add("job", "", false, attached));

    Peer peer;
    peer.instances(false);
    peer.click(project.name);
    peer.pane_click("Remove");
    EXPECT_EQ(peer.f.painter.texts(Drawn::Kind::Note),
              std::vector<std::string>{"Remove the containers and networks of " + project.name + "?"});
    peer.pane_click(volumes ? "and its volumes" : "Remove");
    EXPECT_EQ(peer.status(), std::vector<std::string>{}) << volumes;
    for (const std::string& container : project.containers) {
      EXPECT_TRUE(inspect("container", container).is_null()) << container;
    }
    EXPECT_TRUE(inspect("network", project.networks[0]).is_null());
    EXPECT_EQ(inspect("volume", project.volumes[0]).is_null(), volumes);
    // The project goes from the list, and its pane with it.
    peer.instances(false);
    EXPECT_TRUE(project_rows(peer.f.painter, project.name).empty());
    EXPECT_FALSE(peer.f.instances().selected_project);
  }
}

TEST(ProjectsPeer, ARemoveWhoseNetworkAnotherContainerUsesKeepsTheNetworkAndSaysWhy) {
  ComposeProject project(unique("zarured-shared"));
  ASSERT_TRUE(project.add_network("default"));
  ASSERT_TRUE(project.add("web", "", true, "--network " + project.networks[0]));
  const std::string outsider = project.name + "-outsider";
  project.containers.push_back(outsider);
  ASSERT_TRUE(docker("run -d --name " + outsider + " --network " + project.networks[0] + " " + sample));

  Peer peer;
  peer.instances(false);
  peer.click(project.name);
  peer.pane_click("Remove");
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  peer.pane_click("Remove");
  // The project's container went; the network stays, and the daemon's words say why.
  EXPECT_TRUE(inspect("container", project.name + "-web-1").is_null());
  EXPECT_FALSE(inspect("network", project.networks[0]).is_null());
  const auto status = peer.status();
  ASSERT_EQ(status.size(), 1U);
  EXPECT_TRUE(status[0].starts_with("Remove of " + project.name + " failed: network " + project.networks[0] + ": "))
      << status[0];
  EXPECT_NE(status[0].find("active endpoints"), std::string::npos) << status[0];
}

TEST(ProjectsPeer, AContainerStartedInATerminalJoinsItsProjectWithoutAClick) {
  ComposeProject project(unique("zarured-join"));
  AppFixture f;
  f.app->follow_events = true;
  JobThread jobs(f);
  f.painter.click("Instances");
  f.frame();
  ASSERT_TRUE(frames_until(f, [&] { return f.ui->repaints >= 2; })) << "the lists did not come";

  const auto members = [&]() -> std::size_t {
    const app::Project* found = project_named(f.instances().projects, project.name);
    return found == nullptr ? 0 : found->members.size();
  };
  ASSERT_TRUE(project.add("web", "", true));
  ASSERT_TRUE(frames_until(f, [&] { return members() == 1; }, 10s)) << "the project did not show";
  ASSERT_TRUE(project.add("db", "", true));
  ASSERT_TRUE(frames_until(f, [&] { return members() == 2; }, 10s)) << "the second container did not join";
  EXPECT_EQ(project_rows(f.painter, project.name).front()[2], "2 of 2 running");

  f.app.reset();
  EXPECT_TRUE(jobs.finish());
}

TEST(ProjectsPeer, TheMergedLogInterleavesTheServicesByTheirTimesEachLedByItsService) {
  ComposeProject project(unique("zarured-log"));
  // "first" writes, then waits for "second" to have written before it writes again.
  ASSERT_TRUE(project.add("first", "", true, {}, R"(sh -c "echo one; while [ ! -e /tmp/go ]; do sleep 0.1; done; echo three; exec sleep 1000")"));
  ASSERT_TRUE(eventually([&] {
    return logs_of(project.containers[0]).find("one") != std::string::npos;
  }));
  ASSERT_TRUE(project.add("second", "", true, {}, R"(sh -c "echo two; exec sleep 1000")"));
  ASSERT_TRUE(eventually([&] {
    return logs_of(project.containers[1]).find("two") != std::string::npos;
  }));
  ASSERT_TRUE(docker("exec " + project.containers[0] + " touch /tmp/go"));
  ASSERT_TRUE(eventually([&] {
    return logs_of(project.containers[0]).find("three") != std::string::npos;
  }));

  AppFixture f;
  f.app->follow_logs = true;
  JobThread jobs(f);
  f.painter.click("Instances");
  f.frame();
  ASSERT_TRUE(frames_until(f, [&] { return project_named(f.instances().projects, project.name) != nullptr; }));
  f.painter.click(project.name);
  const auto lines = [&] { return f.painter.texts(Drawn::Kind::StyledLine); };
  ASSERT_TRUE(frames_until(f, [&] { return lines().size() >= 3; })) << "the log did not come";
  EXPECT_EQ(lines(), (std::vector<std::string>{"first | one", "second | two", "first | three"}));
  // Each service's name in its own colour; the times only when asked.
  for (const Drawn& d : f.painter.drawn) {
    if (d.kind == Drawn::Kind::StyledLine) {
      ASSERT_FALSE(d.spans.empty());
      EXPECT_EQ(d.spans[0].rgb, app::service_colour(d.text.substr(0, d.text.find(' '))));
    }
  }
  f.painter.click("Times");
  f.frame();
  const auto timed = lines();
  ASSERT_EQ(timed.size(), 3U);
  EXPECT_TRUE(timed[1].starts_with("second | 20")) << timed[1];
  EXPECT_TRUE(timed[1].ends_with("Z two")) << timed[1];

  // A line written now shows as it comes.
  ASSERT_TRUE(docker("exec " + project.containers[1] + " sh -c 'echo four > /proc/1/fd/1'"));
  ASSERT_TRUE(frames_until(f, [&] { return lines().size() >= 4; })) << "the new line did not come";
  EXPECT_TRUE(lines().back().ends_with("Z four"));

  f.app->page = app::Page::Store;
  f.frame();
  f.app.reset();
  EXPECT_TRUE(jobs.finish());
}

TEST(ProjectsPeer, TheMergedLogKeepsItsBoundsAsAWholeWhenOneServiceFloods) {
  ComposeProject project(unique("zarured-flood"));
  // More lines than the log keeps, once the log is open.
  ASSERT_TRUE(project.add("flood", "", true, {},
                          R"(sh -c "while [ ! -e /tmp/go ]; do sleep 0.1; done; yes flood | head -n 150000; echo end; exec sleep 1000")"));
  ASSERT_TRUE(project.add("quiet", "", true, {}, R"(sh -c "echo hello; exec sleep 1000")"));
  ASSERT_TRUE(eventually([&] { return logs_of(project.containers[1]).find("hello") != std::string::npos; }));

  AppFixture f;
  f.app->follow_logs = true;
  JobThread jobs(f);
  f.painter.click("Instances");
  f.frame();
  ASSERT_TRUE(frames_until(f, [&] { return project_named(f.instances().projects, project.name) != nullptr; }));
  f.painter.click(project.name);
  f.painter.view_log_lines(0, 5);
  ASSERT_TRUE(frames_until(f, [&] {
    return f.instances().project_log && f.instances().project_log->lines.size() == 1;
  })) << "the quiet service's line did not come";
  ASSERT_TRUE(docker("exec " + project.containers[0] + " touch /tmp/go"));
  // The flood is over: the quiet service writes after it.
  ASSERT_TRUE(eventually([&] { return docker("logs --tail 1 " + project.containers[0]).value_or("") == "end\n"; }));
  ASSERT_TRUE(docker("exec " + project.containers[1] + " sh -c 'echo after > /proc/1/fd/1'"));

  std::size_t most_in_flight = 0;
  // "hello", the flood, "end", "after": every line came, kept or dropped. The flood's stream may
  // still be handing over when "after" comes on the other: it goes where its time puts it.
  constexpr std::uint64_t written = 150'003;
  const auto all_came = [&] {
    const app::ProjectLog& log = *f.instances().project_log;
    most_in_flight = std::max(most_in_flight, log.in_flight->load());
    const std::uint64_t kept = log.lines.size() - (log.lines.dropped() > 0 ? 1 : 0);
    return log.lines.dropped() + kept == written;
  };
  ASSERT_TRUE(frames_until(f, all_came, 60s)) << "the flood did not come whole";
  const app::ProjectLog& log = *f.instances().project_log;
  EXPECT_TRUE(log.lines[log.lines.size() - 2].line.text.ends_with(" end"));
  EXPECT_TRUE(log.lines[log.lines.size() - 1].line.text.ends_with(" after"));
  // Within the container log's bounds as a whole: the oldest went, the notice says how many.
  EXPECT_EQ(log.lines.size(), app::LogStore::default_max_lines + 1);
  EXPECT_EQ(log.lines.dropped(), written - app::LogStore::default_max_lines);
  EXPECT_LE(log.lines.bytes(), app::LogStore::default_max_bytes);
  EXPECT_EQ(log.lines[0].service, app::MergedLine::no_service);
  // What waited for the window stayed near the bound its streams share (one read past it at most).
  EXPECT_LE(most_in_flight, jobs::max_log_bytes_in_flight + 2U * 1024U * 1024U);

  f.app->page = app::Page::Store;
  f.frame();
  f.app.reset();
  EXPECT_TRUE(jobs.finish());
}

}  // namespace
}  // namespace zarured::pages::projects_peer_test
