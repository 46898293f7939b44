/*
 * Drives the app one frame at a time through a recording painter and checks the two ways of
 * changing page: a navigation button and Ctrl with a digit. Input is queued on the painter, the
 * next frame consumes it, and the test then reads the page from the app state and the items from
 * the recording. The shortcut test also runs the jobs a page change starts against a scripted
 * server, so it can count requests.
 */
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/app_fixture.hpp"
#include "support/docker_env.hpp"
#include "support/job_runner.hpp"
#include "support/scripted_server.hpp"

namespace zarured::pages {
namespace {

using test::AppFixture;
using test::Drawn;

TEST(Navigation, ShowsFourButtonsInOrder) {
  AppFixture f;
  const std::vector<std::string> expected{"Store", "Installed", "Instances", "Network"};
  auto buttons = f.frame().texts(Drawn::Kind::Button);
  // Buttons drawn after the first four are cut off, and min keeps a shorter list from being padded
  // with empty strings.
  buttons.resize(std::min(buttons.size(), expected.size()));
  EXPECT_EQ(buttons, expected);
}

TEST(Navigation, AClickShowsItsPageInTheSameFrame) {
  struct Case {
    const char* button;
    app::Page page;
    const char* heading;
  };
  // Store is last because the app starts on it; as the first case it would pass even if the click
  // did nothing.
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
    // The heading tops the central panel.
    const auto central = std::find_if(painter.drawn.begin(), painter.drawn.end(),
                                      [](const Drawn& d) { return d.kind == Drawn::Kind::CentralPanel; });
    // Guards the next check, which would otherwise dereference the end iterator.
    ASSERT_TRUE(central != painter.drawn.end() && std::next(central) != painter.drawn.end()) << c.button;
    EXPECT_EQ(std::next(central)->kind, Drawn::Kind::Heading) << c.button;
  }
}

TEST(Navigation, CtrlAndADigitDoWhatTheButtonsDoJobsIncluded) {
  struct Case {
    char key;
    app::Page page;
    const char* heading;
    const char* request;  // the list job's, or none
  };
  const Case cases[] = {
      {'2', app::Page::Installed, "Installed page", "GET /v1.40/images/json?all=true&filters=%7B%7D&digests=false "},
      {'3', app::Page::Instances, "Instances page", "GET /v1.40/containers/json?all=true&size=false&filters=%7B%7D "},
      {'4', app::Page::Network, "Network", nullptr},
      {'5', app::Page::Volumes, "Volumes page", "GET /v1.40/volumes "},
      {'1', app::Page::Store, "Store page", nullptr},
  };
  // One reply for each case that has a request, in table order: images, containers, volumes.
  test::ScriptedServer server(
      {test::reply(200, "[]"), test::reply(200, "[]"), test::reply(200, R"({"Volumes":[],"Warnings":null})")});
  const test::DockerHost host(server.address());
  AppFixture f;
  std::size_t requests = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    f.painter.press_ctrl(c.key);
    auto& painter = f.frame();
    EXPECT_EQ(f.app->page, c.page);
    EXPECT_EQ(painter.texts(Drawn::Kind::Heading), std::vector<std::string>{c.heading});
    test::run_all(f.jobs);
    if (c.request != nullptr) {
      ++requests;
      ASSERT_EQ(server.requests().size(), requests);
      EXPECT_TRUE(server.requests().back().starts_with(c.request)) << server.requests().back();
    }
    // For a case without a request this shows that the change sent nothing: the count stays 2
    // after '4' and 3 after '1'.
    EXPECT_EQ(server.requests().size(), requests);
  }
  // Every frame reads the five shortcuts, whichever page it shows.
  f.painter.asked_shortcuts.clear();
  f.frame();
  EXPECT_EQ(f.painter.asked_shortcuts, (std::vector<char>{'1', '2', '3', '4', '5'}));
}

TEST(Navigation, OtherShortcutsDoNothing) {
  AppFixture f;
  // '0' and '6' lie just outside the digits in use, and 'A' is no digit.
  for (const char key : {'0', '6', 'A'}) {
    f.painter.press_ctrl(key);
    f.frame();
    EXPECT_EQ(f.app->page, app::Page::Store);
  }
  EXPECT_EQ(f.jobs.poll(), 0U);
}

}  // namespace
}  // namespace zarured::pages
