// The Installed and Instances journeys with the real daemon of the docker_peer fixture (DOCKER_HOST).

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/job_runner.hpp"
#include "support/app_fixture.hpp"
#include "support/docker_cli.hpp"
#include "support/image_list.hpp"
#include "support/capture.hpp"
#include "support/page_rows.hpp"

namespace zarured::pages {
namespace {

using test::AppFixture;
using test::Drawn;

using test::sample;
const std::string run_prefix = "Run container: ";

// Labels drawn in the central panel, in order.
std::vector<std::string> labels(const test::RecordingPainter& painter) {
  std::vector<std::string> out;
  bool central = false;
  for (const auto& d : painter.drawn) {
    central = central || d.kind == Drawn::Kind::CentralPanel;
    if (central && d.kind == Drawn::Kind::Label) {
      out.push_back(d.text);
    }
  }
  return out;
}

// Clicks "Run" on the row labelled `text` of the Installed page; returns the name of the container it ran.
std::string run_row(AppFixture& f, const std::string& text) {
  const auto shown = test::list_rows(f.frame());
  const auto row = std::find_if(shown.begin(), shown.end(),
                                [&text](const std::vector<std::string>& cells) { return cells.at(0) == text; });
  if (row == shown.end()) {
    ADD_FAILURE() << "no row " << text;
    return {};
  }
  f.painter.click("Run", static_cast<int>(std::distance(shown.begin(), row)));
  zarured::test::Capture captured_out(zarured::test::Stream::Out);
  zarured::test::Capture captured_err(zarured::test::Stream::Err);
  f.frame();
  test::run_all(f.jobs);
  EXPECT_EQ(captured_err.take(), "");
  const auto out = test::lines_of(captured_out.take());
  if (out.size() != 1 || !out[0].starts_with(run_prefix)) {
    ADD_FAILURE() << "expected one run line";
    return {};
  }
  return out[0].substr(run_prefix.size());
}

// The Instances page's rows after a fresh "Instances": {name, image} pairs (each row leads with
// its "Stop", then the name, image, state and ports columns).
std::vector<std::vector<std::string>> instances(AppFixture& f) {
  f.painter.click("Instances");
  f.frame();
  test::run_all(f.jobs);
  std::vector<std::vector<std::string>> out;
  for (const auto& row : test::list_rows(f.frame())) {
    if (row.size() == 5 && row[0] == "Stop") {
      out.push_back({row[1], row[2]});
    }
  }
  return out;
}

TEST(InstalledPeer, InstalledListsTheSampleAndRunThenShowsUnderInstances) {
  AppFixture f;
  f.painter.click("Installed");
  EXPECT_TRUE(labels(f.frame()).empty());
  test::run_all(f.jobs);
  EXPECT_EQ(f.ui->repaints, 1);
  const std::string name = run_row(f, sample);
  ASSERT_FALSE(name.empty());
  // The run changes nothing in the window until the list is fetched again.
  EXPECT_EQ(f.app->page, app::Page::Installed);
  EXPECT_EQ(f.ui->repaints, 1);
  const auto rows = instances(f);
  EXPECT_NE(std::find(rows.begin(), rows.end(), std::vector<std::string>{name, sample}), rows.end())
      << "no running /" << name;
}

TEST(InstalledPeer, AnUntaggedImageRunsByItsShortId) {
  AppFixture f;
  f.painter.click("Installed");
  f.frame();
  test::run_all(f.jobs);
  f.frame();
  // The sample as an untagged image would come: its row shows and runs its short ID.
  const auto found = std::find_if(f.app->images.begin(), f.app->images.end(), [](const wire::ImageSummary& image) {
    return std::find(image.RepoTags.begin(), image.RepoTags.end(), sample) != image.RepoTags.end();
  });
  ASSERT_NE(found, f.app->images.end());
  const test::Image untagged{std::string(found->Id), {"<none>:<none>"}};
  ASSERT_TRUE(untagged.Id.starts_with("sha256:"));
  const std::string short_id = untagged.Id.substr(7, 12);
  f.app->images = test::image_list({untagged});
  const std::string name = run_row(f, short_id);
  ASSERT_FALSE(name.empty());
  const auto rows = instances(f);
  EXPECT_NE(std::find(rows.begin(), rows.end(), std::vector<std::string>{name, short_id}), rows.end())
      << "no running /" << name << " from " << short_id;
}

}  // namespace
}  // namespace zarured::pages
