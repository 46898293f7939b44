// The widget map the end-to-end tests click by: its lines, its file, and the rectangles the real
// Dear ImGui painter records, drawn headless as the window lays the pages out (640 by 480).
#include "ui/widget_map.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include "support/app_fixture.hpp"
#include "support/capture.hpp"
#include "support/headless_imgui.hpp"
#include "ui/imgui_painter.hpp"

namespace zarured::ui {
namespace {

namespace fs = std::filesystem;

// One line of the map, split at its tabs.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::string::size_type from = 0;
  for (auto tab = line.find('\t'); tab != std::string::npos; tab = line.find('\t', from)) {
    out.push_back(line.substr(from, tab - from));
    from = tab + 1;
  }
  out.push_back(line.substr(from));
  return out;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder of the test's own below the system's temporary one, removed after.
class Folder {
 public:
  Folder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = fs::temp_directory_path() /
            ("zarured-widget-map-" + std::string(test->name()) + "-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(path_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  [[nodiscard]] const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(WidgetMapLines, EachWidgetIsOneLineOfTabSeparatedFieldsWithEqualLabelsCounted) {
  const std::vector<DrawnWidget> widgets{
      {WidgetKind::Button, "Stop", "c1#0", 214, 40, 41, 22},
      {WidgetKind::Selectable, "/web one", "c1#0", 263, 40, 369, 22},
      {WidgetKind::Button, "Stop", "c2#1", 214, 66, 41, 22},
      {WidgetKind::Field, "server_url", "", 214, 90, 200, 22},
      // Tabs and line breaks would split a line or a field.
      {WidgetKind::Status, "Cannot pull:\tno\r\nsuch image", "", 214, 440, 410, 32},
      {WidgetKind::Button, "Stop", "", 0, 0, 1, 1},
  };
  const std::vector<std::vector<std::string>> expected{
      {"button", "Stop", "0", "c1#0", "214", "40", "41", "22"},
      {"selectable", "/web one", "0", "c1#0", "263", "40", "369", "22"},
      {"button", "Stop", "1", "c2#1", "214", "66", "41", "22"},
      {"field", "server_url", "0", "-", "214", "90", "200", "22"},
      {"status", "Cannot pull: no  such image", "0", "-", "214", "440", "410", "32"},
      {"button", "Stop", "2", "-", "0", "0", "1", "1"},
  };
  const std::string text = format_widget_map(widgets);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  const auto lines = lines_of(text);
  ASSERT_EQ(lines.size(), expected.size()) << text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(fields(lines[i]), expected[i]) << "line " << i << ": " << lines[i];
  }
}

TEST(WidgetMapLines, LongLabelsAreCutAtACharacterAndTheMapAtAWholeLine) {
  // 255 bytes, then a two-byte character across the cut: the cut goes before it.
  const std::string long_label = std::string(widget_map_max_label_bytes - 1, 'a') + "\xC3\xA9" + "tail";
  const std::string cut = format_widget_map(std::vector<DrawnWidget>{{WidgetKind::Text, long_label, "", 1, 2, 3, 4}});
  EXPECT_EQ(fields(lines_of(cut).at(0)).at(1), std::string(widget_map_max_label_bytes - 1, 'a'));

  std::vector<DrawnWidget> many(10'000, DrawnWidget{WidgetKind::Button, "Remove", "sha256:0123456789abcdef#0", 1, 2, 3, 4});
  const std::string text = format_widget_map(many);
  EXPECT_LE(text.size(), widget_map_max_bytes);
  EXPECT_GT(text.size(), widget_map_max_bytes - 100);
  ASSERT_EQ(text.back(), '\n');
  const auto lines = lines_of(text);
  const std::vector<std::string> last{"button", "Remove", std::to_string(lines.size() - 1), "sha256:0123456789abcdef#0",
                                      "1", "2", "3", "4"};
  EXPECT_EQ(fields(lines.back()), last);
}

TEST(WidgetMapLines, OnlyImGuiLabelsLoseTheirIdAndNothingOutOfViewIsMapped) {
  // Never written.
  WidgetMap map("unused");
  map.set_row("row");
  map.add(WidgetKind::Button, "Save##second", 10.2F, 20.7F, 50.1F, 42.0F);
  map.add(WidgetKind::Checkbox, "##no_caption", 0.0F, 0.0F, 5.0F, 5.0F);
  // Text is drawn as it is: "##" shows.
  map.add(WidgetKind::Text, "C## and F##", 0.0F, 50.0F, 80.0F, 66.0F);
  map.set_row({});
  // Scrolled away: cut to nothing by the clip rectangle.
  map.add(WidgetKind::Button, "Run", 100.0F, 300.0F, 140.0F, 300.0F);
  const std::vector<DrawnWidget> expected{
      // Out to whole pixels: the rectangle covers every pixel the widget touches.
      {WidgetKind::Button, "Save", "row", 10, 20, 41, 22},
      {WidgetKind::Text, "C## and F##", "row", 0, 50, 80, 16},
  };
  EXPECT_EQ(map.widgets(), expected);
}

TEST(WidgetMapFile, WrittenByRenameAndOnlyWhenItChanged) {
  Folder folder;
  const fs::path file = folder.path() / "widgets with spaces.tsv";
  WidgetMap map(file);
  map.add(WidgetKind::Button, "Store", 8.0F, 8.0F, 60.0F, 30.0F);
  ASSERT_TRUE(map.end_frame());
  EXPECT_EQ(read_file(file), "button\tStore\t0\t-\t8\t8\t52\t22\n");
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

  // Another frame: the new map replaces the one there.
  map.add(WidgetKind::Button, "Installed", 8.0F, 34.0F, 60.0F, 56.0F);
  ASSERT_TRUE(map.end_frame());
  EXPECT_EQ(read_file(file), "button\tInstalled\t0\t-\t8\t34\t52\t22\n");
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

  // The same frame again: not written (the removed file stays away).
  fs::remove(file);
  map.add(WidgetKind::Button, "Installed", 8.0F, 34.0F, 60.0F, 56.0F);
  ASSERT_TRUE(map.end_frame());
  EXPECT_FALSE(fs::exists(file));

  // A frame without widgets is a change, to an empty map.
  ASSERT_TRUE(map.end_frame());
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(read_file(file), "");
}

TEST(WidgetMapFile, AFolderThatIsNotThereFailsOnceOnStandardError) {
  Folder folder;
  WidgetMap map(folder.path() / "missing" / "map.tsv");
  test::Capture err(test::Stream::Err);
  map.add(WidgetKind::Button, "Store", 8.0F, 8.0F, 60.0F, 30.0F);
  EXPECT_FALSE(map.end_frame());
  map.add(WidgetKind::Button, "Store", 8.0F, 8.0F, 60.0F, 30.0F);
  EXPECT_FALSE(map.end_frame());
  const std::string said = err.take();
  EXPECT_NE(said.find("Widget map: cannot write"), std::string::npos) << said;
  EXPECT_EQ(said.find("Widget map", said.find("Widget map") + 1), std::string::npos) << "said twice: " << said;
}

// The map the painter records in the headless window: the widgets looked up by kind, label
// and index (as the end-to-end helpers look them up).
class Mapped {
 public:
  explicit Mapped(const std::vector<DrawnWidget>& widgets) {
    for (const auto& line : lines_of(format_widget_map(widgets))) {
      rows_.push_back(fields(line));
    }
  }
  // The fields of the INDEX-th widget of LABEL, or none.
  [[nodiscard]] std::vector<std::string> find(std::string_view label, int index = 0) const {
    for (const auto& row : rows_) {
      if (row.at(1) == label && row.at(2) == std::to_string(index)) {
        return row;
      }
    }
    return {};
  }
  // Its centre, where a test clicks it.
  [[nodiscard]] ImVec2 centre(std::string_view label, int index = 0) const {
    const auto row = find(label, index);
    EXPECT_EQ(row.size(), 8U) << "no widget " << label << " " << index;
    if (row.size() != 8U) {
      return {-1.0F, -1.0F};
    }
    return {std::stof(row[4]) + std::stof(row[6]) / 2.0F, std::stof(row[5]) + std::stof(row[7]) / 2.0F};
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

std::vector<DrawnWidget> frame_widgets(test::Headless& imgui, test::AppFixture& f, WidgetMap& map) {
  imgui.frame(f);
  std::vector<DrawnWidget> widgets = map.widgets();
  (void)map.end_frame();
  return widgets;
}

wire::ContainerSummary running(std::string id, std::string name) {
  wire::ContainerSummary container;
  container.Id = std::move(id);
  container.Names = std::vector<std::string>{std::move(name)};
  container.Image = "nextcloud:latest";
  container.State = "running";
  return container;
}

TEST(WidgetMapOfTheWindow, ClicksAtTheCentresOfTheMappedWidgetsReachThoseWidgets) {
  test::Headless imgui;
  Folder folder;
  WidgetMap map(folder.path() / "map.tsv");
  set_imgui_widget_map(&map);
  test::AppFixture f;
  app::apply(*f.app, app::ContainerList{{running("c1", "/web one"), running("c2", "/web two")}});
  frame_widgets(imgui, f, map);
  Mapped store(frame_widgets(imgui, f, map));
  ASSERT_FALSE(store.find("Store").empty());
  EXPECT_EQ(store.find("Store")[0], "button");
  EXPECT_EQ(store.find("image_reference")[0], "field");
  EXPECT_EQ(store.find("Store page")[0], "heading");

  // The navigation's button, clicked where the map says it is.
  const ImVec2 instances = store.centre("Instances");
  imgui.click(f, instances.x, instances.y);
  EXPECT_EQ(f.app->page, app::Page::Instances);
  ImGui::GetIO().MousePos = ImVec2(-1.0F, -1.0F);
  frame_widgets(imgui, f, map);
  const Mapped page(frame_widgets(imgui, f, map));

  // Two rows, each with its "Stop": counted in the order drawn, and apart by their rows.
  const auto first = page.find("Stop", 0);
  const auto second = page.find("Stop", 1);
  ASSERT_EQ(first.size(), 8U);
  ASSERT_EQ(second.size(), 8U);
  EXPECT_EQ(first[3], "c1#0");
  EXPECT_EQ(second[3], "c2#1");
  EXPECT_GT(std::stoi(second[5]), std::stoi(first[5]));
  EXPECT_EQ(page.find("web two")[0], "selectable");
  EXPECT_EQ(page.find("web two")[3], "c2#1");
  // In the central panel: right of the navigation, inside the window.
  const auto navigation = page.find("Instances");
  ASSERT_EQ(navigation.size(), 8U);
  EXPECT_GT(std::stoi(first[4]), std::stoi(navigation[4]) + std::stoi(navigation[6]));
  EXPECT_LT(std::stoi(first[4]) + std::stoi(first[6]), 640);

  // The second row's text selects the second container; its pane opens below the list.
  const ImVec2 row = page.centre("web two");
  imgui.click(f, row.x, row.y);
  ASSERT_TRUE(f.instances().selected.has_value());
  EXPECT_EQ(f.instances().selected->id, "c2");
  imgui.pressed.clear();
  ImGui::GetIO().MousePos = ImVec2(-1.0F, -1.0F);
  frame_widgets(imgui, f, map);
  const Mapped pane(frame_widgets(imgui, f, map));
  const ImVec2 restart = pane.centre("Restart");
  imgui.click(f, restart.x, restart.y);
  EXPECT_EQ(imgui.pressed, std::vector<std::string>{"Restart"});
  set_imgui_widget_map(nullptr);
}

TEST(WidgetMapOfTheWindow, ARowPartlyScrolledOutOfTheListIsMappedByThePartInView) {
  test::Headless imgui;
  Folder folder;
  WidgetMap map(folder.path() / "map.tsv");
  set_imgui_widget_map(&map);
  test::AppFixture f;
  std::vector<wire::ContainerSummary> list;
  for (int i = 0; i < 100; ++i) {
    list.push_back(running("c" + std::to_string(i), "/c" + std::to_string(i)));
  }
  app::apply(*f.app, app::ContainerList{std::move(list)});
  f.app->page = app::Page::Instances;
  frame_widgets(imgui, f, map);
  const std::vector<DrawnWidget> widgets = frame_widgets(imgui, f, map);
  std::vector<DrawnWidget> stops;
  for (const DrawnWidget& widget : widgets) {
    if (widget.label == "Stop") {
      stops.push_back(widget);
    }
  }
  // Only the rows in view: rows of 23 pixels in a list of about 430.
  ASSERT_GT(stops.size(), 5U);
  EXPECT_LT(stops.size(), 25U);
  // The last row drawn reaches below the list's end: it is mapped by its upper part alone,
  // inside the window, so that its centre lies on what shows of it.
  const DrawnWidget& last = stops.back();
  EXPECT_GT(last.height, 0);
  EXPECT_LT(last.height, stops.front().height);
  EXPECT_LE(last.y + last.height, 480);
  set_imgui_widget_map(nullptr);
}

}  // namespace
}  // namespace zarured::ui
