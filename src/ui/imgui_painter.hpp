#pragma once

#include <string_view>
#include <vector>

#include "ui/painter.hpp"

struct ImFont;
struct ImGuiWindow;

namespace zarured::ui {

// Draws pages with Dear ImGui into the current ImGui frame.
class ImGuiPainter final : public Painter {
 public:
  // `heading_font` may be null: headings then use the default font, scaled.
  explicit ImGuiPainter(ImFont* heading_font) : heading_font_(heading_font) {}

  void begin_side_panel(const SidePanel& panel) override;
  void end_side_panel() override;
  void begin_central_panel() override;
  void end_central_panel() override;
  void begin_row(std::string_view id) override;
  void end_row() override;
  void list(std::string_view id, std::size_t count, const RowDrawer& draw_row, std::size_t rows_in_view = 0) override;
  void log_view(std::string_view id, std::size_t count, const LineDrawer& draw_line, bool& follow) override;
  void styled_line(std::string_view text, std::span<const StyledSpan> spans, bool tinted) override;
  void begin_section(std::string_view id) override;
  void end_section() override;

  void heading(std::string_view text) override;
  void label(std::string_view text) override;
  [[nodiscard]] bool button(std::string_view caption) override;
  void progress_bar(float fraction) override;
  void graph(std::string_view id, std::span<const float> values, float max, std::string_view caption,
             float width) override;
  void tooltip(std::string_view text) override;
  [[nodiscard]] bool hovered() override;
  [[nodiscard]] bool window_shown() const override { return window_shown_; }
  // What the window says of itself for this frame (window_shown).
  void set_window_shown(bool shown) { window_shown_ = shown; }
  bool text_field(std::string_view id, std::string& text, float width = 0.0F) override;
  bool checkbox(std::string_view caption, bool& value) override;
  bool choice(std::string_view id, std::span<const std::string_view> options, std::size_t& chosen) override;
  [[nodiscard]] bool selectable(std::span<const std::string_view> texts, bool selected,
                                std::span<const float> widths) override;
  using Painter::selectable;
  void cell(std::string_view text, float width) override;
  void note(std::string_view text) override;
  [[nodiscard]] bool status_line(std::string_view text) override;
  [[nodiscard]] bool hyperlink(std::string_view label, std::string_view url) override;
  [[nodiscard]] bool shortcut(char key) override;

 private:
  // A widget that Tab reaches, as drawn this frame.
  struct TabStop {
    unsigned id;
    ImGuiWindow* window;
    unsigned focus_scope;
    float min_x, min_y, max_x, max_y;  // its navigation rectangle, on the screen
    float offset_x, offset_y;          // where its window's content starts, on the screen
    bool text_field;
  };
  // Notes the widget just drawn as the next tab stop.
  void tab_stop(bool text_field);
  // Whether Enter was pressed on the widget just drawn while it has the keyboard focus.
  [[nodiscard]] static bool entered();
  // Tab and Shift+Tab: the focus goes to the next or the previous tab stop of this frame.
  void move_focus_with_tab();

  // Widgets of a row go on one line.
  void next_item();

  bool window_shown_ = true;
  ImFont* heading_font_;
  unsigned side_panel_id_ = 0;
  float side_panel_min_width_ = 0.0F;
  float row_top_ = 0.0F;
  bool in_row_ = false;
  bool row_has_item_ = false;
  // The room the status line takes at the bottom of the central panel, in pixels.
  float footer_ = 0.0F;
  // Sections open: inside one, the status line's room is already left.
  int sections_ = 0;
  std::vector<TabStop> tab_stops_;
  bool tab_pressed_ = false;
};

// The window-sized, undecorated Dear ImGui window every frame draws into; end it with ImGui::End().
void begin_root_window();

}  // namespace zarured::ui
