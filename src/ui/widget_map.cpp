#include "ui/widget_map.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <unordered_map>
#include <utility>

#include <imgui.h>
#include <imgui_internal.h>

#include "platform/output.hpp"

namespace zarured::ui {

namespace {

// `text` cut to at most `limit` bytes without splitting a UTF-8 sequence, tabs and line breaks
// made spaces: one field of one line.
std::string field(std::string_view text, std::size_t limit) {
  if (text.size() > limit) {
    std::size_t end = limit;
    // Back to the first byte of the sequence the cut falls in.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
      --end;
    }
    text = text.substr(0, end);
  }
  std::string out(text);
  std::replace_if(out.begin(), out.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return out;
}

WidgetMap* imgui_widget_map() {
  if (ImGui::GetCurrentContext() == nullptr) {
    return nullptr;
  }
  return static_cast<WidgetMap*>(ImGui::GetIO().UserData);
}

}  // namespace

std::string_view visible_label(std::string_view label) { return label.substr(0, label.find("##")); }

std::string format_widget_map(std::span<const DrawnWidget> widgets) {
  std::string out;
  std::unordered_map<std::string, int> seen;
  for (const DrawnWidget& widget : widgets) {
    std::string label = field(widget.label, widget_map_max_label_bytes);
    const std::string row = widget.row.empty() ? std::string("-") : field(widget.row, widget_map_max_label_bytes);
    const int index = seen[label]++;
    std::string line;
    line.append(widget_kind_names.at(static_cast<std::size_t>(widget.kind)));
    line += '\t';
    line += label;
    line += '\t';
    line += std::to_string(index);
    line += '\t';
    line += row;
    for (const int number : {widget.x, widget.y, widget.width, widget.height}) {
      line += '\t';
      line += std::to_string(number);
    }
    line += '\n';
    if (out.size() + line.size() > widget_map_max_bytes) {
      break;
    }
    out += line;
  }
  return out;
}

void WidgetMap::add(WidgetKind kind, std::string_view label, float min_x, float min_y, float max_x, float max_y) {
  // Buttons, check boxes and radio buttons show their label as Dear ImGui reads it; the others
  // draw their text as it is.
  const bool imgui_label = kind == WidgetKind::Button || kind == WidgetKind::Checkbox || kind == WidgetKind::Radio;
  const std::string_view shown = imgui_label ? visible_label(label) : label;
  if (shown.empty()) {
    return;
  }
  const float x = std::floor(min_x);
  const float y = std::floor(min_y);
  const float width = std::ceil(max_x) - x;
  const float height = std::ceil(max_y) - y;
  // Out of view (scrolled away, or below a region's end).
  if (!(width > 0.0F && height > 0.0F)) {
    return;
  }
  widgets_.push_back(DrawnWidget{.kind = kind,
                                 .label = std::string(shown),
                                 .row = row_,
                                 .x = static_cast<int>(x),
                                 .y = static_cast<int>(y),
                                 .width = static_cast<int>(width),
                                 .height = static_cast<int>(height)});
}

bool WidgetMap::end_frame() {
  std::string text = format_widget_map(widgets_);
  widgets_.clear();
  row_.clear();
  if (ever_written_ && text == written_) {
    return true;
  }
  std::filesystem::path temporary = file_;
  temporary += ".tmp";
  std::string error;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
      error = "cannot write " + temporary.string();
    }
  }
  if (error.empty()) {
    std::error_code ec;
    std::filesystem::rename(temporary, file_, ec);
    if (ec) {
      error = "cannot rename " + temporary.string() + " to " + file_.string() + ": " + ec.message();
    }
  }
  if (!error.empty()) {
    if (error != last_error_) {
      platform::error_line("Widget map: " + error);
      last_error_ = std::move(error);
    }
    return false;
  }
  written_ = std::move(text);
  ever_written_ = true;
  last_error_.clear();
  return true;
}

std::unique_ptr<WidgetMap> widget_map_from_environment() {
  const char* file = std::getenv("ZARURED_WIDGET_MAP");
  if (file == nullptr || *file == '\0') {
    return nullptr;
  }
  return std::make_unique<WidgetMap>(std::filesystem::path(file));
}

void set_imgui_widget_map(WidgetMap* map) { ImGui::GetIO().UserData = map; }

void map_last_item(WidgetKind kind, std::string_view label) {
  WidgetMap* map = imgui_widget_map();
  if (map == nullptr) {
    return;
  }
  const ImGuiContext& g = *GImGui;
  ImRect rect = g.LastItemData.Rect;
  // What of it the window shows: a row half scrolled out of a list is clicked on its visible half.
  if (g.CurrentWindow != nullptr) {
    rect.ClipWithFull(g.CurrentWindow->ClipRect);
  }
  // Dear ImGui's coordinates are the window's own, as GLFW gives them: pixels on X11 and Windows.
  map->add(kind, label, rect.Min.x, rect.Min.y, rect.Max.x, rect.Max.y);
}

void map_row(std::string_view id) {
  if (WidgetMap* map = imgui_widget_map(); map != nullptr) {
    map->set_row(id);
  }
}

}  // namespace zarured::ui
