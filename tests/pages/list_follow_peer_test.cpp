// The list pages following the real daemon of the docker_peer fixture (DOCKER_HOST): what a
// terminal does to it shows without a click, and "Stop" stops a container.

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "support/app_fixture.hpp"
#include "support/docker_cli.hpp"
#include "support/capture.hpp"
#include "support/job_runner.hpp"
#include "support/job_thread.hpp"
#include "support/page_rows.hpp"

namespace zarured::pages {
namespace {

using namespace std::chrono_literals;
using test::AppFixture;
using test::frames_until;
using test::JobThread;
using test::docker;
using test::list_rows;
using test::sample;
using test::unique;



// Where the row of the container named `name` is among the list's rows, if it is shown (the
// engine line above the page is a row too, but no list's).
std::optional<std::size_t> row_of(const test::RecordingPainter& painter, const std::string& name) {
  const auto shown = list_rows(painter);
  const auto found = std::find_if(shown.begin(), shown.end(), [&](const std::vector<std::string>& row) {
    return std::find(row.begin(), row.end(), name) != row.end();
  });
  if (found == shown.end()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(found - shown.begin());
}

// The container's state as the daemon lists it.
std::optional<std::string> state_of(const std::string& name) {
  boost::asio::io_context io;
  auto client = wire::DockerClient::from_environment();
  for (const auto& c : test::run_on(io, client.list_containers())) {
    if (c.Names && !c.Names->empty() && c.Names->front() == "/" + name) {
      return c.State;
    }
  }
  return std::nullopt;
}

// A page shown with its stream open: the button's list and the one the stream takes once open
// have both come.
void show_following(AppFixture& f, const char* button) {
  f.painter.click(button);
  f.frame();
  ASSERT_TRUE(frames_until(f, [&] { return f.ui->repaints >= 2; })) << "the lists did not come";
}

TEST(ListFollowPeer, ADockerRunShowsOnInstancesWithoutAClickAndStopEndsIt) {
  AppFixture f;
  f.app->follow_events = true;
  JobThread jobs(f);
  show_following(f, "Instances");
  const std::string name = unique("zarured-follow-");
  ASSERT_TRUE(docker("run -d --name " + name + " " + sample));
  const auto ran = std::chrono::steady_clock::now();
  // The program's own words from here on (the docker command has its own).
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  ASSERT_TRUE(frames_until(f, [&] { return row_of(f.painter, name).has_value(); }))
      << "the container did not show";
  std::printf("shown %lld ms after docker run returned\n",
              static_cast<long long>(
                  std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - ran).count()));

  // Its "Stop": the rows before it all have theirs too (every listed container has an ID).
  const auto row = row_of(f.painter, name);
  ASSERT_TRUE(row.has_value());
  // "Stop", its CPU and memory (empty until sampled), then the container.
  const std::vector<std::string> cells = list_rows(f.painter)[*row];
  ASSERT_EQ(cells.size(), 7U);
  EXPECT_EQ(cells.front(), "Stop");
  EXPECT_EQ(std::vector<std::string>(cells.begin() + 3, cells.end()),
            (std::vector<std::string>{name, sample, "running", ""}));
  f.painter.click("Stop", static_cast<int>(*row));
  ASSERT_TRUE(frames_until(f, [&] { return !row_of(f.painter, name).has_value(); }, 30s))
      << "the stopped container is still shown";
  EXPECT_EQ(state_of(name), std::optional<std::string>("exited"));
  EXPECT_EQ(f.app->page, app::Page::Instances);

  // The window closes, and its event stream with it.
  f.app.reset();
  EXPECT_TRUE(jobs.finish());
  EXPECT_EQ(captured_err.take(), "");
  EXPECT_TRUE(docker("rm -f " + name));
}

TEST(ListFollowPeer, ATagAndItsRemovalShowOnInstalledWithoutAClick) {
  AppFixture f;
  f.app->follow_events = true;
  JobThread jobs(f);
  show_following(f, "Installed");
  const std::string tag = unique("zarured-follow-") + ":latest";
  ASSERT_TRUE(docker("tag " + sample + " " + tag));
  // Listed by its first tag: find the image's row by any of its tags.
  const auto tagged = [&] {
    return std::any_of(f.app->images.begin(), f.app->images.end(),
                       [&](const wire::ImageSummary& image) { return std::ranges::count(image.RepoTags, tag) > 0; });
  };
  ASSERT_TRUE(frames_until(f, tagged)) << "the tag did not show";
  ASSERT_TRUE(docker("rmi " + tag));
  ASSERT_TRUE(frames_until(f, [&] { return !tagged(); })) << "the removed tag is still shown";
  f.app.reset();
  EXPECT_TRUE(jobs.finish());
}

}  // namespace
}  // namespace zarured::pages
