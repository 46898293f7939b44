// The Installed and Instances lists through the real Dear ImGui painter, in a headless Dear ImGui
// context laid out as the window lays it out (640 by 480): only the rows in view are drawn, and the
// list scrolls with the keys and the mouse wheel.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "support/app_fixture.hpp"
#include "support/image_list.hpp"
#include "support/headless_imgui.hpp"

namespace zarured::pages {
namespace {

using test::Headless;

// Rows of 26 points in a panel 480 points high, less the heading: about 17 in view.
constexpr std::size_t max_rows_in_view = 20;

void expect_a_window_of_rows(const std::vector<std::size_t>& rows, std::size_t first, const char* what) {
  ASSERT_FALSE(rows.empty()) << what;
  EXPECT_LE(rows.size(), max_rows_in_view) << what;
  EXPECT_GE(rows.size(), 10U) << what;
  EXPECT_EQ(rows.front(), first) << what;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], rows[i - 1] + 1) << what;
  }
}

TEST(ListView, TenThousandImagesDrawOnlyTheRowsInViewAndScrollWithKeysAndWheel) {
  Headless imgui;
  test::AppFixture f;
  f.app->page = app::Page::Installed;
  for (int i = 0; i < 10'000; ++i) {
    test::add(f.app->images, test::Image{"sha256:" + std::to_string(i), {"image-" + std::to_string(i) + ":latest"}});
  }
  imgui.frame(f);
  expect_a_window_of_rows(imgui.frame(f), 0, "first view");

  // Keys go to the list once the window holds the focus: a click on an empty spot of the list.
  imgui.click(f, 600.0F, 300.0F);
  const auto page_down = imgui.press(f, ImGuiKey_PageDown);
  ASSERT_FALSE(page_down.empty());
  EXPECT_GE(page_down.front(), 10U);
  expect_a_window_of_rows(page_down, page_down.front(), "Page Down");
  const auto down = imgui.press(f, ImGuiKey_DownArrow);
  expect_a_window_of_rows(down, page_down.front() + 1, "Down");
  const auto end = imgui.press(f, ImGuiKey_End);
  ASSERT_FALSE(end.empty());
  EXPECT_EQ(end.back(), 9'999U);
  expect_a_window_of_rows(end, end.front(), "End");
  expect_a_window_of_rows(imgui.press(f, ImGuiKey_Home), 0, "Home");

  // The wheel scrolls the list under the pointer.
  ImGui::GetIO().MousePos = ImVec2(400.0F, 300.0F);
  ImGui::GetIO().MouseWheel = -3.0F;
  imgui.frame(f);
  ImGui::GetIO().MouseWheel = 0.0F;
  const auto wheel = imgui.frame(f);
  ASSERT_FALSE(wheel.empty());
  EXPECT_GT(wheel.front(), 0U);
  expect_a_window_of_rows(wheel, wheel.front(), "wheel");
}

TEST(ListView, TheInstancesListDrawsOnlyRunningRowsInView) {
  Headless imgui;
  test::AppFixture f;
  f.app->page = app::Page::Instances;
  std::vector<wire::ContainerSummary> list(10'000);
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].Id = "c" + std::to_string(i);
    list[i].State = i % 2 == 0 ? "running" : "exited";
  }
  f.apply(app::ContainerList{std::move(list)});
  imgui.frame(f);
  const auto rows = imgui.frame(f);
  ASSERT_FALSE(rows.empty());
  EXPECT_LE(rows.size(), max_rows_in_view);
  // Row ids carry the container's index in the list: every other one.
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i], 2 * i);
  }
  imgui.click(f, 600.0F, 300.0F);
  const auto end = imgui.press(f, ImGuiKey_End);
  ASSERT_FALSE(end.empty());
  EXPECT_EQ(end.back(), 9'998U);
}

// A click anywhere along a row, far right of its text too, selects that row; the bottom of the
// panel belongs to the status line, which the list leaves room for: a click there dismisses it
// and selects nothing.
TEST(ListView, AClickAlongARowSelectsItAndTheStatusLineKeepsTheBottom) {
  Headless imgui;
  test::AppFixture f;
  f.app->page = app::Page::Instances;
  std::vector<wire::ContainerSummary> list(100);
  for (std::size_t i = 0; i < list.size(); ++i) {
    list[i].Id = "c" + std::to_string(i);
    list[i].Names = std::vector<std::string>{"/c" + std::to_string(i)};
    list[i].State = "running";
  }
  f.apply(app::ContainerList{std::move(list)});
  f.app->status = "Stop failed: Docker responded with status code 404: No such container: c1";
  imgui.frame(f);
  const auto without_pane = imgui.frame(f);
  ASSERT_FALSE(without_pane.empty());

  imgui.click(f, 630.0F, 470.0F);
  EXPECT_FALSE(f.app->status);
  EXPECT_FALSE(f.instances().selected);

  imgui.click(f, 600.0F, 200.0F);
  ASSERT_TRUE(f.instances().selected);
  EXPECT_NE(std::find(without_pane.begin(), without_pane.end(), f.instances().selected->index), without_pane.end());
  // The pane takes the lower part: the list keeps five rows in view (the clipper draws one more at
  // either end when they are cut).
  const auto with_pane = imgui.frame(f);
  EXPECT_LE(with_pane.size(), 7U);
  EXPECT_GE(with_pane.size(), 5U);
  EXPECT_LT(with_pane.size(), without_pane.size());
}

// The pane's log through the real painter: only the lines in view are drawn; while it follows it
// shows the end as lines come; the wheel up stops that and the view stays where it was put while
// lines come; the wheel down to the end follows again.
TEST(ListView, TheLogDrawsOnlyTheLinesInViewFollowsTheEndAndTheWheelStopsIt) {
  Headless imgui;
  test::AppFixture f;
  f.app->page = app::Page::Instances;
  wire::ContainerSummary running;
  running.Id = std::string(64, 'a');
  running.State = "running";
  f.apply(app::ContainerList{{running}});
  pages::select_container(f.instances(), *f.app, 0);
  imgui.frame(f);
  ASSERT_TRUE(f.instances().log);
  const auto add_lines = [&f](int from, int count) {
    std::vector<wire::LogLine> lines;
    for (int i = from; i < from + count; ++i) {
      lines.push_back(wire::LogLine{i % 2 == 0 ? wire::LogSource::Stdout : wire::LogSource::Stderr,
                                    "line " + std::to_string(i), {}});
    }
    f.instances().log->lines.append(std::move(lines));
  };
  add_lines(0, 10'000);
  imgui.frame(f);
  imgui.frame(f);
  ASSERT_FALSE(imgui.lines.empty());
  EXPECT_LE(imgui.lines.size(), 40U);
  EXPECT_EQ(imgui.lines.back(), 9'999U);
  // Lines come: the view goes with them.
  add_lines(10'000, 50);
  imgui.frame(f);
  imgui.frame(f);
  EXPECT_EQ(imgui.lines.back(), 10'049U);
  EXPECT_TRUE(f.instances().log->follow);

  // The wheel over the log, up: it follows no more, and stays while lines come.
  ImGui::GetIO().MousePos = ImVec2(400.0F, 440.0F);
  ImGui::GetIO().MouseWheel = 5.0F;
  imgui.frame(f);
  ImGui::GetIO().MouseWheel = 0.0F;
  imgui.frame(f);
  EXPECT_FALSE(f.instances().log->follow);
  ASSERT_FALSE(imgui.lines.empty());
  const std::size_t first = imgui.lines.front();
  EXPECT_LT(imgui.lines.back(), 10'049U);
  add_lines(10'050, 50);
  imgui.frame(f);
  imgui.frame(f);
  EXPECT_EQ(imgui.lines.front(), first);
  EXPECT_FALSE(f.instances().log->follow);

  // Down to the end again: it follows.
  ImGui::GetIO().MouseWheel = -1000.0F;
  imgui.frame(f);
  ImGui::GetIO().MouseWheel = 0.0F;
  imgui.frame(f);
  EXPECT_TRUE(f.instances().log->follow);
  add_lines(10'100, 10);
  imgui.frame(f);
  imgui.frame(f);
  EXPECT_EQ(imgui.lines.back(), 10'109U);
}

}  // namespace
}  // namespace zarured::pages
