// The Installed and Instances lists through the real Dear ImGui painter, in a headless Dear ImGui
// context laid out as the window lays it out (640 by 480): only the rows in view are drawn, and the
// list scrolls with the keys and the mouse wheel.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "support/app_fixture.hpp"
#include "ui/imgui_painter.hpp"

namespace zarured::pages {
namespace {

// Forwards to the Dear ImGui painter and notes the index of every row begun (the text after '#' of its id).
class RowSpy final : public ui::Painter {
 public:
  explicit RowSpy(ui::Painter& inner) : inner_(inner) {}

  void begin_side_panel(const ui::SidePanel& panel) override { inner_.begin_side_panel(panel); }
  void end_side_panel() override { inner_.end_side_panel(); }
  void begin_central_panel() override { inner_.begin_central_panel(); }
  void end_central_panel() override { inner_.end_central_panel(); }
  void begin_row(std::string_view id) override {
    rows.push_back(std::stoul(std::string(id.substr(id.rfind('#') + 1))));
    inner_.begin_row(id);
  }
  void end_row() override { inner_.end_row(); }
  void list(std::string_view id, std::size_t count, const RowDrawer& draw_row) override {
    inner_.list(id, count, draw_row);
  }
  void heading(std::string_view text) override { inner_.heading(text); }
  void label(std::string_view text) override { inner_.label(text); }
  bool button(std::string_view caption) override { return inner_.button(caption); }
  void progress_bar(float fraction) override { inner_.progress_bar(fraction); }
  void text_field(std::string_view id, std::string& text) override { inner_.text_field(id, text); }
  bool hyperlink(std::string_view label, std::string_view url) override { return inner_.hyperlink(label, url); }
  void open_url(std::string_view url) override { inner_.open_url(url); }

  std::vector<std::size_t> rows;

 private:
  ui::Painter& inner_;
};

// A Dear ImGui context without a graphics backend; frames are drawn as the window draws them.
class Headless {
 public:
  Headless() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(640.0F, 480.0F);
    io.DeltaTime = 1.0F / 60.0F;
    // Key indices are the ImGuiKey values themselves.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) {
      io.KeyMap[key] = key;
    }
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  Headless(const Headless&) = delete;
  Headless& operator=(const Headless&) = delete;
  ~Headless() { ImGui::DestroyContext(); }

  // One frame of the application; returns the rows begun in it.
  std::vector<std::size_t> frame(test::AppFixture& f) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0F, 0.0F));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0F, 0.0F));
    ImGui::Begin("##root", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                        ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar();
    ui::ImGuiPainter painter(nullptr);
    RowSpy spy(painter);
    pages::frame(*f.app, spy, f.ui);
    ImGui::End();
    ImGui::Render();
    return spy.rows;
  }

  // Presses and releases `key` over two frames, then draws one more, where the new position shows.
  std::vector<std::size_t> press(test::AppFixture& f, ImGuiKey key) {
    ImGui::GetIO().KeysDown[key] = true;
    frame(f);
    ImGui::GetIO().KeysDown[key] = false;
    frame(f);
    return frame(f);
  }

  // Clicks at (x, y) over two frames.
  void click(test::AppFixture& f, float x, float y) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = true;
    frame(f);
    io.MouseDown[0] = false;
    frame(f);
  }
};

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
    wire::ImageSummary image;
    image.Id = "sha256:" + std::to_string(i);
    image.RepoTags = {"image-" + std::to_string(i) + ":latest"};
    f.app->images.push_back(std::move(image));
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
  app::apply(*f.app, app::ContainerList{std::move(list)});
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

}  // namespace
}  // namespace zarured::pages
