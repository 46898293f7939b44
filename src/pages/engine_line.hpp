#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/pull_meter.hpp"
#include "pages/page_view.hpp"

namespace zarured::pages {

// While the engine's popup is open, the distribution's memory is read again this often: the
// figure follows what containers do, at the cost of one command in the distribution each time.
inline constexpr std::chrono::seconds memory_refresh{5};
// The line's tooltip until the distribution's memory has been read.
inline constexpr std::string_view memory_reading = "Distribution memory: reading...";
// The engine line's width beside "Start engine": the two fit the central panel of a 640-point
// window (about 430 points); a longer line is cut and shown whole under the pointer.
inline constexpr float line_beside_button_width = 290.0F;

// The engine line at the top of the central panel, its popup and the engine's notes: one room
// with its own state, drawn by the frame above every page. The line opens the popup with a
// click: the version and the distribution's memory, "Stop engine" and "Restart engine". A
// stopped engine, or one that cannot be reached, offers "Start engine" beside the line.
class EngineLine {
 public:
  // Draws the line, the popup while open, and the engine's notes (a stopped engine's lists, the
  // memory WSL keeps while other distributions run). Draws nothing before the engine is known.
  void draw(PageContext& context);

  [[nodiscard]] bool open() const { return open_; }

 private:
  void draw_line(PageContext& context);
  void draw_popup(PageContext& context);
  void draw_popup_rows(PageContext& context);
  void draw_actions(PageContext& context);
  void draw_notes(const PageContext& context);
  void follow_memory(PageContext& context);

  bool open_ = false;
  bool asking_stop_ = false;
  std::optional<app::TimePoint> memory_asked_;
};

}  // namespace zarured::pages
