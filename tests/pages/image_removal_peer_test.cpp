// The Installed page's "Remove" and "Remove anyway" against the real daemon of the docker_peer
// fixture (DOCKER_HOST); "Remove unused" is in image_prune_peer_test.cpp.
#include <algorithm>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <gtest/gtest.h>

#include "installed_peer.hpp"
#include "support/app_fixture.hpp"
#include "support/docker_cli.hpp"
#include "support/image_list.hpp"
#include "support/job_runner.hpp"
#include "support/page_rows.hpp"

namespace zarured::pages {
namespace {

using test::AppFixture;
using test::docker;
using namespace installed_peer;
using test::Drawn;

// Buttons drawn after the list, and notes: what the page says about the last removal.
std::vector<std::string> below_list(const test::RecordingPainter& painter) {
  std::vector<std::string> out;
  bool after = false;
  for (const Drawn& d : painter.drawn) {
    after = after || d.kind == Drawn::Kind::ListEnd;
    if (after && d.kind == Drawn::Kind::Button) {
      out.push_back(d.text);
    } else if (after && d.kind == Drawn::Kind::Note) {
      out.push_back("! " + d.text);
    }
  }
  return out;
}

TEST(ImageRemovalPeer, RemoveTakesATaggedAndAnUntaggedImageAway) {
  const std::string tag = "zarured-test/remove-" + fresh_name() + ":v1";
  const std::string tagged = fresh_image(tag);
  const std::string untagged = fresh_image("");
  ASSERT_TRUE(tagged.starts_with("sha256:") && untagged.starts_with("sha256:"));
  AppFixture f;
  show_installed(f);
  for (const auto& [row_text, id] : {std::pair{tag, tagged}, std::pair{untagged.substr(7, 12), untagged}}) {
    const auto row = row_reading(f.painter, row_text);
    ASSERT_TRUE(row) << "no row " << row_text;
    click(f, "Remove", *row);
    EXPECT_FALSE(f.app->status) << *f.app->status;
    EXPECT_FALSE(row_reading(f.painter, row_text)) << row_text << " still shown";
    EXPECT_FALSE(daemon_holds(id)) << id;
  }
}

TEST(ImageRemovalPeer, AStoppedContainersImageIsRemovedAnywayARunningOnesNeverForced) {
  const std::string stopped_tag = "zarured-test/stopped-" + fresh_name() + ":v1";
  const std::string stopped_image = fresh_image(stopped_tag);
  const std::string stopped = "zarured-test-" + fresh_name();
  ASSERT_TRUE(docker("create --name " + stopped + " " + stopped_tag));
  const std::string running_tag = "zarured-test/running-" + fresh_name() + ":v1";
  const std::string running_image = fresh_image(running_tag);
  const std::string running = "zarured-test-" + fresh_name();
  ASSERT_TRUE(docker("run -d --name " + running + " " + running_tag));

  AppFixture f;
  show_installed(f);
  // Stopped: the daemon's words, then "Remove anyway" removes it.
  auto row = row_reading(f.painter, stopped_tag);
  ASSERT_TRUE(row);
  click(f, "Remove", *row);
  auto said = below_list(f.painter);
  ASSERT_EQ(said.size(), 3U) << ::testing::PrintToString(said);
  EXPECT_TRUE(said[0].starts_with("! conflict: unable to")) << said[0];
  EXPECT_EQ(said[1], "Remove anyway");
  EXPECT_TRUE(daemon_holds(stopped_image));
  click(f, "Remove anyway");
  EXPECT_TRUE(below_list(f.painter).empty());
  EXPECT_FALSE(row_reading(f.painter, stopped_tag));
  EXPECT_FALSE(daemon_holds(stopped_image));
  EXPECT_FALSE(f.app->status);

  // Running: by its tag the daemon's words say it could be forced; the window never offers it.
  row = row_reading(f.painter, running_tag);
  ASSERT_TRUE(row);
  click(f, "Remove", *row);
  said = below_list(f.painter);
  ASSERT_EQ(said.size(), 2U) << ::testing::PrintToString(said);
  EXPECT_TRUE(said[0].starts_with("! conflict: unable to")) << said[0];
  EXPECT_EQ(said[1], "Cancel");
  EXPECT_TRUE(f.installed().removal_conflict && f.installed().removal_conflict->can_force);
  EXPECT_TRUE(daemon_holds(running_image));
  EXPECT_TRUE(row_reading(f.painter, running_tag));

  // As an untagged row it goes by its ID: the daemon itself says it cannot be forced.
  f.installed().removal_conflict.reset();
  f.app->images = test::image_list({{running_image, {"<none>:<none>"}}});
  f.frame();
  click(f, "Remove");
  said = below_list(f.painter);
  ASSERT_EQ(said.size(), 2U) << ::testing::PrintToString(said);
  EXPECT_NE(said[0].find("(cannot be forced)"), std::string::npos) << said[0];
  EXPECT_EQ(said[1], "Cancel");
  EXPECT_TRUE(daemon_holds(running_image));
  EXPECT_TRUE(docker("rm -f " + stopped + " " + running));
  EXPECT_TRUE(docker("rmi " + running_tag));
}

}  // namespace
}  // namespace zarured::pages
