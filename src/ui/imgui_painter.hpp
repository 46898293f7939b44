#pragma once

#include <string_view>

#include "ui/painter.hpp"

struct ImFont;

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
  void list(std::string_view id, std::size_t count, const RowDrawer& draw_row) override;

  void heading(std::string_view text) override;
  void label(std::string_view text) override;
  [[nodiscard]] bool button(std::string_view caption) override;
  void progress_bar(float fraction) override;
  void text_field(std::string_view id, std::string& text) override;
  [[nodiscard]] bool hyperlink(std::string_view label, std::string_view url) override;
  void open_url(std::string_view url) override;

 private:
  // Widgets of a row go on one line.
  void next_item();

  ImFont* heading_font_;
  unsigned side_panel_id_ = 0;
  float side_panel_min_width_ = 0.0F;
  float row_top_ = 0.0F;
  bool in_row_ = false;
  bool row_has_item_ = false;
};

}  // namespace zarured::ui
