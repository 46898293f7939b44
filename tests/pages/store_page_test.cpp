#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/job_runner.hpp"
#include "support/app_fixture.hpp"
#include "support/scripted_server.hpp"

namespace zarured::pages {
namespace {

using test::AppFixture;
using test::Drawn;

// The kinds and texts drawn in the central panel, in order.
std::vector<std::string> central(const test::RecordingPainter& painter) {
  std::vector<std::string> out;
  bool inside = false;
  for (const auto& d : painter.drawn) {
    if (d.kind == Drawn::Kind::CentralPanel) {
      inside = true;
    } else if (inside && d.kind == Drawn::Kind::ProgressBar) {
      out.push_back("bar");
    } else if (inside) {
      out.push_back(d.text);
    }
  }
  return out;
}

TEST(StorePage, AtStartShowsHeadingAndButtonWithoutABar) {
  AppFixture f;
  EXPECT_EQ(central(f.frame()), (std::vector<std::string>{"Store page", "Do Request"}));
  EXPECT_TRUE(f.painter.progress_bars().empty());
}

TEST(StorePage, TheBarShowsCurrentOverTotalLimitedToZeroAndOne) {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t current;
    std::int64_t total;
    float fraction;
  };
  const Case cases[] = {
      {250, 1000, 0.25F},  // a quarter
      {500, 0, 1.0F},      // a layer without a size: full
      {1500, 1000, 1.0F},  // more than announced: full
      {0, 1000, 0.0F},     {-5, 1000, 0.0F}, {-5, 0, 0.0F}, {5, -10, 0.0F},
      {max, max - 1, 1.0F},  // equal once converted to float: still full, not NaN
  };
  for (const auto& c : cases) {
    AppFixture f;
    f.app->progress = app::DownloadProgress{c.current, c.total};
    EXPECT_EQ(central(f.frame()), (std::vector<std::string>{"Store page", "bar", "Do Request"}));
    ASSERT_EQ(f.painter.progress_bars().size(), 1U);
    EXPECT_FLOAT_EQ(f.painter.progress_bars()[0], c.fraction) << c.current << "/" << c.total;
  }
}

TEST(StorePage, EachClickStartsOnePullAndChangesNothingInItsFrame) {
  const std::string lines = R"({"status":"Pulling fs layer","id":"l1"})"
                            "\n"
                            R"({"status":"Downloading","id":"l1","progressDetail":{"current":250,"total":1000}})"
                            "\n";
  test::ScriptedServer server({test::chunked_reply(200, {lines}), test::chunked_reply(200, {lines})});
  const test::DockerHost host(server.address());
  AppFixture f;
  f.app->progress = app::DownloadProgress{1, 2};
  for (int click = 0; click < 2; ++click) {
    f.painter.click("Do Request");
    auto& painter = f.frame();
    EXPECT_EQ(f.app->page, app::Page::Store);
    EXPECT_EQ(f.app->progress, (app::DownloadProgress{1, 2}));
    EXPECT_EQ(painter.progress_bars(), std::vector<float>{0.5F});
  }
  EXPECT_TRUE(server.requests().empty());
  test::run_all(f.jobs);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2U);
  for (const auto& request : requests) {
    EXPECT_TRUE(request.starts_with("POST /v1.40/images/create?fromImage=nextcloud&fromSrc=&repo=&tag=latest&platform= "))
        << request;
  }
  // Two records with id and status per pull and the end of its stream, each posted with a
  // repaint; a finished pull leaves no bar.
  EXPECT_EQ(f.ui->repaints, 6);
  EXPECT_TRUE(f.frame().progress_bars().empty());
}

}  // namespace
}  // namespace zarured::pages
