#include <gtest/gtest.h>

#include "support/app_fixture.hpp"

namespace zarured::pages {
namespace {

using test::AppFixture;
using test::Drawn;

TEST(Navigation, ShowsFourButtonsInOrder) {
  AppFixture f;
  const std::vector<std::string> expected{"Store", "Installed", "Instances", "Network"};
  auto buttons = f.frame().texts(Drawn::Kind::Button);
  buttons.resize(std::min(buttons.size(), expected.size()));
  EXPECT_EQ(buttons, expected);
}

TEST(Navigation, AClickShowsItsPageInTheSameFrame) {
  struct Case {
    const char* button;
    app::Page page;
    const char* heading;
  };
  const Case cases[] = {
      {"Installed", app::Page::Installed, "Installed page"},
      {"Instances", app::Page::Instances, "Instances page"},
      {"Network", app::Page::Network, "Network"},
      {"Store", app::Page::Store, "Store page"},
  };
  AppFixture f;
  for (const auto& c : cases) {
    f.painter.click(c.button);
    auto& painter = f.frame();
    EXPECT_EQ(f.app->page, c.page);
    EXPECT_EQ(painter.texts(Drawn::Kind::Heading), std::vector<std::string>{c.heading}) << c.button;
  }
}

}  // namespace
}  // namespace zarured::pages
