#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/texts.hpp"
#include "app/zarured_app.hpp"
#include "support/app_fixture.hpp"
#include "support/image_list.hpp"

namespace zarured::app {
namespace {

using test::AppFixture;
using test::Drawn;

test::Image image(const std::string& tag) { return test::Image{{}, {tag}}; }

TEST(ZaruredApp, StartsOnTheStorePageWithNothingFetched) {
  AppFixture f;
  EXPECT_EQ(f.app->page, Page::Store);
  EXPECT_TRUE(f.app->images.empty());
  EXPECT_TRUE(f.app->containers.empty());
  EXPECT_FALSE(f.app->progress);
  EXPECT_FALSE(f.app->oauth_meta);
}

TEST(FrameUpdate, DownloadProgressShowsOnlyUnequalPairs) {
  struct Case {
    DownloadProgress message;
    bool shown;
  };
  const Case cases[] = {
      {{250, 1000}, true},
      {{0, 0}, false},
      {{1000, 1000}, false},
      {{500, 0}, true},  // a layer that reported no size
      {{1200, 1000}, true},
  };
  for (const auto& c : cases) {
    AppFixture f;
    f.app->progress = DownloadProgress{1, 2};
    f.apply(c.message);
    ASSERT_EQ(f.app->progress.has_value(), c.shown) << c.message.current << "/" << c.message.total;
    if (c.shown) {
      EXPECT_EQ(*f.app->progress, c.message);
    }
  }
}

TEST(FrameUpdate, ListsAndMetadataAreReplacedWholeAndNothingElseChanges) {
  AppFixture f;
  // What the user chose and typed; no message touches it.
  f.app->page = Page::Network;
  f.app->server_url = "https://typed.example/x";
  f.apply(ImageList{test::image_list({image("a:1"), image("b:2")})});
  f.apply(ContainerList{{wire::ContainerSummary{}}});
  f.apply(OauthMeta{{"i", "a", "t"}});
  f.apply(OauthMeta{{"i2", "a2", "t2"}});
  EXPECT_EQ(f.app->images.size(), 2U);
  EXPECT_EQ(f.app->containers.size(), 1U);
  EXPECT_EQ(f.app->oauth_meta, (wire::Oauth2Metadata{"i2", "a2", "t2"}));

  f.apply(ImageList{});
  f.apply(ContainerList{});
  EXPECT_TRUE(f.app->images.empty());
  EXPECT_TRUE(f.app->containers.empty());
  EXPECT_EQ(f.app->page, Page::Network);
  EXPECT_EQ(f.app->server_url, "https://typed.example/x");
  EXPECT_FALSE(f.app->progress);
}

TEST(FrameUpdate, AppliesEveryWaitingMessageInSendingOrderInOneFrame) {
  AppFixture f;
  MessageSender tx = f.app->tx;
  ASSERT_TRUE(tx.send(ImageList{test::image_list({image("first:1")})}).queued());
  ASSERT_TRUE(tx.send(DownloadProgress{10, 20}).queued());
  ASSERT_TRUE(tx.send(ImageList{test::image_list({image("second:1"), image("second:2")})}).queued());
  ASSERT_TRUE(tx.send(DownloadProgress{20, 20}).queued());

  f.frame();

  ASSERT_EQ(f.app->images.size(), 2U);
  EXPECT_EQ(f.app->images[0].RepoTags[0], "second:1");
  EXPECT_FALSE(f.app->progress);
  EXPECT_TRUE(std::holds_alternative<Empty>(f.app->rx.try_recv()));
}

TEST(FrameUpdate, DrawsTheLeftPanelThenTheCurrentPage) {
  AppFixture f;
  auto& painter = f.frame();
  ASSERT_TRUE(painter.side_panel);
  EXPECT_EQ(painter.side_panel->id, "left_panel");
  EXPECT_EQ(painter.side_panel->default_width, 200.0F);
  EXPECT_EQ(painter.side_panel->min_width, 96.0F);
  ASSERT_GE(painter.drawn.size(), 2U);
  EXPECT_EQ(painter.drawn.front().kind, Drawn::Kind::SidePanel);
  EXPECT_EQ(painter.texts(Drawn::Kind::Button).front(), "Store");
  EXPECT_EQ(painter.texts(Drawn::Kind::Heading), std::vector<std::string>{"Store page"});
}

// A failure of a job the user started shows at the bottom of the central panel, whatever the
// page, as "ACTION failed: WORDS"; the next one replaces it and a click takes it away.
TEST(FrameUpdate, TheLastFailureShowsInTheStatusLineUntilClickedAway) {
  const struct {
    Action action;
    std::string line;
  } actions[] = {
      {Action::Run, "Run failed: w"},         {Action::Inspect, "Inspect failed: w"},
      {Action::Start, "Start failed: w"},     {Action::Stop, "Stop failed: w"},
      {Action::Restart, "Restart failed: w"}, {Action::Remove, "Remove failed: w"},
      {Action::Pull, "Pull failed: w"},       {Action::MetadataFetch, "Metadata fetch failed: w"},
  };
  for (const auto& a : actions) {
    EXPECT_EQ(failure_line(JobFailed{a.action, "w"}), a.line);
  }

  AppFixture f;
  EXPECT_TRUE(f.frame().texts(Drawn::Kind::StatusLine).empty());
  MessageSender tx = f.app->tx;
  ASSERT_TRUE(tx.send(JobFailed{Action::Run, "Docker responded with status code 404: No such image: x"}).queued());
  ASSERT_TRUE(tx.send(JobFailed{Action::Stop, "Docker responded with status code 404: No such container: c"}).queued());
  for (const Page page : {Page::Store, Page::Installed, Page::Instances, Page::Network}) {
    f.app->page = page;
    auto& painter = f.frame();
    EXPECT_EQ(painter.texts(Drawn::Kind::StatusLine),
              std::vector<std::string>{"Stop failed: Docker responded with status code 404: No such container: c"});
    // In the central panel, after the heading and before the page (so that its lists leave room).
    const auto heading = std::find_if(painter.drawn.begin(), painter.drawn.end(),
                                      [](const Drawn& d) { return d.kind == Drawn::Kind::Heading; });
    ASSERT_NE(heading, painter.drawn.end());
    ASSERT_NE(heading + 1, painter.drawn.end());
    EXPECT_EQ((heading + 1)->kind, Drawn::Kind::StatusLine);
  }
  f.painter.click_status_line();
  f.frame();
  EXPECT_FALSE(f.app->status);
  EXPECT_TRUE(f.frame().texts(Drawn::Kind::StatusLine).empty());
}

// A failed pull ends it: its bar and line go, and with them the window's wake-ups.
TEST(FrameUpdate, AFailedPullTakesTheBarAwayAndOtherFailuresLeaveIt) {
  AppFixture f;
  f.apply(DownloadProgress{100, 1000});
  f.apply(JobFailed{Action::Run, "x"});
  EXPECT_TRUE(f.app->progress);
  f.apply(JobFailed{Action::Pull, "unexpected EOF"});
  EXPECT_FALSE(f.app->progress);
  EXPECT_EQ(f.app->status, "Pull failed: unexpected EOF");
  auto& painter = f.frame();
  EXPECT_TRUE(painter.progress_bars().empty());
  EXPECT_TRUE(f.ui->take_timed().empty());
  // A new pull starts afresh.
  f.apply(DownloadProgress{10, 1000});
  EXPECT_EQ(f.app->progress, (DownloadProgress{10, 1000}));
}

wire::ContainerSummary container(std::string id, std::string state) {
  wire::ContainerSummary c;
  c.Id = std::move(id);
  c.State = std::move(state);
  return c;
}

// The selected container is followed by its ID to where each new list has it, and is
// forgotten, with the pane's question, when a list comes without it.
TEST(FrameUpdate, TheSelectionFollowsItsContainerAndGoesWithIt) {
  AppFixture f;
  f.apply(ContainerList{{container("a", "running"), container("b", "exited")}});
  pages::select_container(f.instances(), *f.app, 1);
  ASSERT_TRUE(f.instances().selected);
  EXPECT_EQ(f.instances().selected->id, "b");
  f.instances().remove_asked = true;
  f.apply(ContainerList{{container("c", "running"), container("a", "running"), container("b", "running")}});
  ASSERT_TRUE(f.instances().selected);
  EXPECT_EQ(f.instances().selected->index, 2U);
  EXPECT_TRUE(f.instances().remove_asked);
  // Another container: its pane asks nothing yet.
  pages::select_container(f.instances(), *f.app, 0);
  EXPECT_FALSE(f.instances().remove_asked);
  f.instances().remove_asked = true;
  f.apply(ContainerList{{container("a", "running")}});
  EXPECT_FALSE(f.instances().selected);
  EXPECT_FALSE(f.instances().remove_asked);
  // A record without an ID cannot be selected.
  f.apply(ContainerList{{wire::ContainerSummary{}}});
  pages::select_container(f.instances(), *f.app, 0);
  EXPECT_FALSE(f.instances().selected);
}

// The ports of the form's image go to the form they were asked for, and to no other.
TEST(FrameUpdate, AnImagesPortsFillOnlyTheFormTheyWereAskedFor) {
  AppFixture f;
  f.apply(ExposedPorts{1, {"80/tcp"}});
  EXPECT_FALSE(f.installed().run_form);
  f.installed().run_form = open_run_form("web:latest", 2);
  f.apply(ExposedPorts{1, {"80/tcp"}});
  EXPECT_TRUE(f.installed().run_form->ports.empty());
  f.apply(ExposedPorts{2, {"80/tcp"}});
  ASSERT_EQ(f.installed().run_form->ports.size(), 1U);
  EXPECT_EQ(f.installed().run_form->ports[0].host, "80");
}

}  // namespace
}  // namespace zarured::app
