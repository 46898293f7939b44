#include <gtest/gtest.h>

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
    apply(*f.app, c.message);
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
  apply(*f.app, ImageList{test::image_list({image("a:1"), image("b:2")})});
  apply(*f.app, ContainerList{{wire::ContainerSummary{}}});
  apply(*f.app, OauthMeta{{"i", "a", "t"}});
  apply(*f.app, OauthMeta{{"i2", "a2", "t2"}});
  EXPECT_EQ(f.app->images.size(), 2U);
  EXPECT_EQ(f.app->containers.size(), 1U);
  EXPECT_EQ(f.app->oauth_meta, (wire::Oauth2Metadata{"i2", "a2", "t2"}));

  apply(*f.app, ImageList{});
  apply(*f.app, ContainerList{});
  EXPECT_TRUE(f.app->images.empty());
  EXPECT_TRUE(f.app->containers.empty());
  EXPECT_EQ(f.app->page, Page::Network);
  EXPECT_EQ(f.app->server_url, "https://typed.example/x");
  EXPECT_FALSE(f.app->progress);
}

TEST(FrameUpdate, AppliesEveryWaitingMessageInSendingOrderInOneFrame) {
  AppFixture f;
  MessageSender tx = f.app->tx;
  ASSERT_FALSE(tx.send(ImageList{test::image_list({image("first:1")})}));
  ASSERT_FALSE(tx.send(DownloadProgress{10, 20}));
  ASSERT_FALSE(tx.send(ImageList{test::image_list({image("second:1"), image("second:2")})}));
  ASSERT_FALSE(tx.send(DownloadProgress{20, 20}));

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

}  // namespace
}  // namespace zarured::app
