#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zarured::ui {

// Where the window drew each widget with a label in its last frame, written to a file for the
// end-to-end tests, which click widgets by label instead of at computed places. The window keeps
// one when ZARURED_WIDGET_MAP names a file (widget_map_from_environment); otherwise nothing is
// recorded and nothing is written.
//
// The file holds one line per widget in the order drawn, fields apart by a tab:
//   KIND  LABEL  INDEX  ROW  X  Y  WIDTH  HEIGHT
// KIND is one of widget_kind_names; LABEL is the text shown (Dear ImGui's "##id" suffix
// dropped; a text field, which shows none, by its id); INDEX counts the widgets of that LABEL
// drawn before it in the frame (0 for the first), so that equal labels are told apart; ROW is
// the id of the row it is in (Painter::begin_row), "-" outside rows. X, Y, WIDTH and HEIGHT are
// the part of it in view, in pixels from the window's top left corner (what
// `xdotool mousemove --window` takes); a widget scrolled out of view has no line. Tabs and
// line breaks in labels and rows are written as spaces.

enum class WidgetKind : std::uint8_t {
  Button,
  Checkbox,
  Radio,
  Field,
  Selectable,
  Link,
  Status,
  Text,
  Heading,
};

inline constexpr std::array<std::string_view, 9> widget_kind_names{
    "button", "checkbox", "radio", "field", "selectable", "link", "status", "text", "heading",
};
static_assert(std::size(widget_kind_names) == static_cast<std::size_t>(WidgetKind::Heading) + 1);

// A widget as drawn in one frame.
struct DrawnWidget {
  WidgetKind kind = WidgetKind::Button;
  std::string label;
  std::string row;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  friend bool operator==(const DrawnWidget&, const DrawnWidget&) = default;
};

// The map stops at this many bytes: a frame draws a few dozen widgets (lists draw only the rows
// in view), so more means a page gone wrong, whose map would then be rewritten every frame.
inline constexpr std::size_t widget_map_max_bytes = 64 * 1024;
// A label or a row id is cut to this many bytes (at a character's start): a long log line or
// image reference is told apart from others well before that.
inline constexpr std::size_t widget_map_max_label_bytes = 256;

// The text Dear ImGui shows for `label`: up to its first "##".
[[nodiscard]] std::string_view visible_label(std::string_view label);

// The map's text for `widgets`, in their order; whole lines only, at most widget_map_max_bytes.
[[nodiscard]] std::string format_widget_map(std::span<const DrawnWidget> widgets);

// The widgets of the frame being drawn, and the file they go to once it is shown.
class WidgetMap {
 public:
  explicit WidgetMap(std::filesystem::path file) : file_(std::move(file)) {}

  // The row widgets added from now on are in; an empty id ends it.
  void set_row(std::string_view id) { row_ = id; }
  // A widget of this frame: `label` as the painter gave it (for a button, check box or radio
  // button, as given to Dear ImGui: visible_label is taken here); nothing for an empty one. Its
  // rectangle in window pixels (min inclusive, max exclusive), already cut to what is in view.
  void add(WidgetKind kind, std::string_view label, float min_x, float min_y, float max_x, float max_y);

  // After the frame was shown: writes the map when it differs from the one last written, to a
  // file beside it first, then renamed over it, so that a reader never sees half of one.
  // Returns false when it could not write it (and says why on standard error, once per reason).
  bool end_frame();

  [[nodiscard]] const std::vector<DrawnWidget>& widgets() const { return widgets_; }

 private:
  std::filesystem::path file_;
  std::string row_;
  std::vector<DrawnWidget> widgets_;
  std::string written_;
  bool ever_written_ = false;
  std::string last_error_;
};

// The map ZARURED_WIDGET_MAP asks for; null when it is unset or empty.
[[nodiscard]] std::unique_ptr<WidgetMap> widget_map_from_environment();

// Hooks for the painter, on Dear ImGui's current context: they record into the map that
// context carries (set_imgui_widget_map) and do nothing when it carries none.
// `map` may be null; it must outlive its use by the context.
void set_imgui_widget_map(WidgetMap* map);
// The item just drawn (Dear ImGui's last item), cut to the current window's clip rectangle.
void map_last_item(WidgetKind kind, std::string_view label);
// Painter::begin_row and end_row.
void map_row(std::string_view id);

}  // namespace zarured::ui
