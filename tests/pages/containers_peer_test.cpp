// "Run..." and the Instances pane against the real daemon of the docker_peer fixture
// (DOCKER_HOST), which holds zarured-web:latest (busybox's httpd, port 80 exposed) and
// zarured-sample:latest: what the form creates is what the daemon holds, the pane's buttons do
// what they say, and what the daemon refuses shows in the status line in its own words.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include "app/texts.hpp"
#include "support/app_fixture.hpp"
#include "support/docker_cli.hpp"
#include "support/capture.hpp"
#include "support/job_runner.hpp"

namespace zarured::pages {
namespace {

namespace json = boost::json;
using test::AppFixture;
using test::docker;
using test::Drawn;
using test::sample;
using test::unique;

const std::string web = "zarured-web:latest";



// The daemon's record of container `name` (docker inspect), or null when there is none.
json::value inspect(const std::string& name) {
  const auto out = docker("container inspect " + name);
  return out ? json::parse(*out).as_array().at(0) : json::value();
}

// The application on the fixture's daemon, showing `page`; its containers are removed at the end.
struct Peer {
  AppFixture f;
  std::vector<std::string> made;

  ~Peer() {
    for (const std::string& name : made) {
      (void)docker("rm -f " + name);
    }
  }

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
  [[nodiscard]] std::vector<std::string> status() const {
    return f.painter.texts(Drawn::Kind::StatusLine);
  }
};

TEST(ContainersPeer, RunDotsCreatesAndStartsWithPortsEnvironmentBindsAndARestartPolicy) {
  Peer peer;
  const std::string name = unique("zarured-form-");
  peer.made.push_back(name);
  const std::filesystem::path bound = std::filesystem::temp_directory_path() / unique("zarured-bind-");
  std::filesystem::create_directories(bound);
  std::FILE* file = std::fopen((bound / "note.txt").c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("from the host\n", file);
  std::fclose(file);

  peer.click("Installed");
  const auto& images = peer.f.app->images;
  const auto row = std::find_if(images.begin(), images.end(), [](const wire::ImageSummary& image) {
    return std::find(image.RepoTags.begin(), image.RepoTags.end(), web) != image.RepoTags.end();
  });
  ASSERT_NE(row, images.end()) << "no " << web;
  peer.click("Run...", static_cast<int>(row - images.begin()));
  ASSERT_TRUE(peer.f.installed().run_form);
  // The image's port, proposed on the same host port.
  ASSERT_EQ(peer.f.installed().run_form->ports.size(), 1U);
  EXPECT_EQ(peer.f.installed().run_form->ports[0].container, "80/tcp");
  EXPECT_EQ(peer.f.installed().run_form->ports[0].host, "80");
  peer.f.installed().run_form->ports[0].host = "18080";
  peer.f.installed().run_form->name = name;
  peer.f.installed().run_form->env = {"GREETING=hello there"};
  peer.f.installed().run_form->volumes = {{bound.string(), "/data"}};
  peer.f.installed().run_form->restart = app::RestartPolicy::UnlessStopped;
  zarured::test::Capture captured_out(zarured::test::Stream::Out);
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  peer.click("Create and start");
  EXPECT_EQ(captured_out.take(), "Run container: " + name + "\n");
  EXPECT_EQ(captured_err.take(), "");
  EXPECT_TRUE(peer.status().empty());

  const json::value record = inspect(name);
  ASSERT_TRUE(record.is_object()) << "no container " << name;
  EXPECT_EQ(record.at("State").at("Status"), "running");
  const json::value& host = record.at("HostConfig");
  EXPECT_EQ(json::serialize(host.at("PortBindings")), R"({"80/tcp":[{"HostIp":"","HostPort":"18080"}]})");
  EXPECT_EQ(json::serialize(host.at("Binds")), "[\"" + bound.string() + ":/data\"]");
  EXPECT_EQ(json::serialize(host.at("RestartPolicy")), R"({"Name":"unless-stopped","MaximumRetryCount":0})");
  const auto& env = record.at("Config").at("Env").as_array();
  EXPECT_NE(std::find(env.begin(), env.end(), json::value("GREETING=hello there")), env.end()) << env;
  // What the container sees: the host's folder and the environment.
  EXPECT_EQ(docker("exec " + name + " cat /data/note.txt"), "from the host\n");
  EXPECT_EQ(docker("exec " + name + " sh -c 'echo $GREETING'"), "hello there\n");
  std::filesystem::remove_all(bound);
}

// Stop, Start, Restart, Remove of a stopped one, and Remove of a running one ("Stop and
// remove"), each through the pane, each seen in the daemon's own record.
TEST(ContainersPeer, ThePaneStopsStartsRestartsAndRemoves) {
  Peer peer;
  const std::string name = unique("zarured-pane-");
  const std::string other = unique("zarured-pane-");
  peer.made = {name, other};
  for (const std::string& each : {name, other}) {
    ASSERT_TRUE(docker("run -d --name " + each + " " + sample)) << each;
  }
  peer.instances(true);
  peer.click(name);
  ASSERT_TRUE(peer.f.instances().selected);

  peer.click("Stop", static_cast<int>(peer.f.app->running_containers.size()));  // the pane's, after the rows'
  EXPECT_EQ(inspect(name).at("State").at("Status"), "exited");
  peer.instances(true);
  const std::string started = json::value_to<std::string>(inspect(name).at("State").at("StartedAt"));
  peer.click("Start");
  EXPECT_EQ(inspect(name).at("State").at("Status"), "running");
  peer.instances(true);
  peer.click("Restart");
  const json::value restarted = inspect(name);
  EXPECT_EQ(restarted.at("State").at("Status"), "running");
  EXPECT_NE(json::value_to<std::string>(restarted.at("State").at("StartedAt")), started);

  // Running: Remove asks; "Stop and remove" removes it.
  peer.instances(true);
  peer.click("Remove");
  EXPECT_TRUE(inspect(name).is_object());
  EXPECT_TRUE(peer.f.instances().remove_asked);
  peer.click("Stop and remove");
  EXPECT_TRUE(inspect(name).is_null());
  peer.instances(true);
  EXPECT_FALSE(peer.f.instances().selected);

  // Stopped: Remove removes it at once. The engine may list it as running for a moment after
  // the stop returned: the list is asked again until it says exited (20 times a tenth of a second).
  ASSERT_TRUE(docker("stop -t 1 " + other));
  const auto listed_exited = [&peer, &other] {
    const auto& containers = peer.f.app->containers;
    return std::any_of(containers.begin(), containers.end(), [&other](const wire::ContainerSummary& c) {
      return app::container_name(c) == other && c.State == std::optional<std::string>("exited");
    });
  };
  peer.instances(true);
  for (int attempt = 0; attempt < 20 && !listed_exited(); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    peer.click("Instances");
  }
  ASSERT_TRUE(listed_exited()) << other << " is not listed as exited";
  peer.click(other);
  peer.click("Remove");
  EXPECT_FALSE(peer.f.instances().remove_asked);
  EXPECT_TRUE(inspect(other).is_null());
  EXPECT_TRUE(peer.status().empty()) << peer.status().front();
}

// The pane's log of a container that printed 1,500 lines to both streams and ended: its last
// 1,000 lines first, "Earlier" the whole log, and how it ended; an ended one has no "Terminal".
TEST(ContainersPeer, ThePaneShowsTheLogsTailThenEarlierAndHowItEnded) {
  Peer peer;
  const std::string name = unique("zarured-log-");
  peer.made.push_back(name);
  ASSERT_TRUE(docker("run -d --name " + name + " " + sample +
                     " sh -c 'i=0; while [ $i -lt 1500 ]; do echo \"out $i\"; echo \"err $i\" >&2; i=$((i + 2)); done; "
                     "exit 3'"));
  EXPECT_EQ(docker("wait " + name), "3\n");
  // The two streams are read apart by the daemon: their lines may come in either order (on a
  // busy machine one stream's reader may lag the other by hundreds of lines), each line from its
  // own stream, each stream in its own order.
  const auto each_from_its_stream = [](const app::LogStore& lines) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const bool out = lines[i].text.starts_with("out ");
      EXPECT_EQ(lines[i].source, out ? wire::LogSource::Stdout : wire::LogSource::Stderr) << lines[i].text;
    }
  };
  const auto holds = [](const app::LogStore& lines, const std::string& text) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (lines[i].text == text) {
        return true;
      }
    }
    return false;
  };
  peer.f.app->follow_logs = true;
  peer.instances(true);
  peer.click(name);
  ASSERT_TRUE(peer.f.instances().log);
  // The stream ends about a second after the container did: here at once, it ended before.
  const auto& log = *peer.f.instances().log;
  ASSERT_TRUE(log.ended);
  EXPECT_EQ(log.ended->kind, jobs::LogEnd::Kind::ContainerEnded);
  EXPECT_EQ(log.ended->exit_code, 3);
  ASSERT_EQ(log.lines.size(), 1000U);
  each_from_its_stream(log.lines);
  // Each stream has 750 lines, so the last of each is among the last 1,000 whatever the order;
  // the first line of the log, one stream's first, is not.
  EXPECT_TRUE(holds(log.lines, "out 1498"));
  EXPECT_TRUE(holds(log.lines, "err 1498"));
  EXPECT_FALSE(holds(log.lines, "out 0") && holds(log.lines, "err 0"));

  peer.click("Earlier");
  const auto& earlier = *peer.f.instances().log;
  EXPECT_EQ(earlier.tail, 10'000U);
  ASSERT_EQ(earlier.lines.size(), 1500U);
  each_from_its_stream(earlier.lines);
  EXPECT_TRUE(holds(earlier.lines, "out 0"));
  EXPECT_TRUE(holds(earlier.lines, "err 1498"));
  const auto labels = peer.f.painter.texts(Drawn::Kind::Label);
  EXPECT_NE(std::find_if(labels.begin(), labels.end(),
                         [](const std::string& l) { return l.starts_with("The container ended with exit code 3 at "); }),
            labels.end());
  // An ended container has no "Terminal".
  const auto buttons = peer.f.painter.texts(Drawn::Kind::Button);
  EXPECT_EQ(std::find(buttons.begin(), buttons.end(), "Terminal"), buttons.end());
  EXPECT_TRUE(peer.status().empty());
}

// An image whose command does not exist: the daemon creates the container and refuses to start
// it, and says why; the status line shows its words, for Run and for the pane's Start.
TEST(ContainersPeer, AStartThatFailsShowsTheDaemonsWords) {
  const std::string broken = "zarured-no-command:latest";
  const std::string base = unique("zarured-base-");
  ASSERT_TRUE(docker("create --name " + base + " " + sample));
  ASSERT_TRUE(docker("commit --change 'CMD [\"/zarured-no-such-command\"]' " + base + " " + broken));
  (void)docker("rm " + base);

  Peer peer;
  peer.click("Installed");
  const auto& images = peer.f.app->images;
  const auto row = std::find_if(images.begin(), images.end(), [&broken](const wire::ImageSummary& image) {
    return std::find(image.RepoTags.begin(), image.RepoTags.end(), broken) != image.RepoTags.end();
  });
  ASSERT_NE(row, images.end());
  zarured::test::Capture captured_out(zarured::test::Stream::Out);
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  peer.click("Run", static_cast<int>(row - images.begin()));
  const std::string name = captured_out.take().substr(std::string("Run container: ").size());
  peer.made.push_back(name.substr(0, name.size() - 1));
  const auto status = peer.status();
  ASSERT_EQ(status.size(), 1U);
  EXPECT_TRUE(status[0].starts_with("Run failed: Docker responded with status code 400: ")) << status[0];
  EXPECT_NE(status[0].find("/zarured-no-such-command"), std::string::npos) << status[0];
  // The same words went where they always went.
  EXPECT_EQ(captured_err.take(), status[0].substr(std::string("Run failed: ").size()) + "\n");

  // The container is there, created; its Start fails the same way.
  peer.click("Instances");
  peer.click("Show stopped");
  peer.click(peer.made.back());
  peer.click("Start");
  const auto again = peer.status();
  ASSERT_EQ(again.size(), 1U);
  EXPECT_TRUE(again[0].starts_with("Start failed: Docker responded with status code 400: ")) << again[0];
  EXPECT_NE(again[0].find("/zarured-no-such-command"), std::string::npos) << again[0];
}

}  // namespace
}  // namespace zarured::pages
