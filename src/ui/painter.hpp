#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace zarured::ui {

// A side panel's fixed settings; its width is remembered by the shell under `id` while the program runs.
struct SidePanel {
  std::string_view id;
  float default_width = 200.0F;
  float min_width = 96.0F;
};

// A part of a styled line (Painter::styled_line): from byte `begin` of the line's text up to the
// next span's begin (or the text's end), drawn in `ink`.
struct StyledSpan {
  enum class Ink : std::uint8_t {
    // The text colour of the view.
    Text,
    // `rgb`, 0xRRGGBB.
    Colour,
    // Text of the view's own rather than the line's (a mark for a control byte, a cut), set apart.
    Mark,
  };
  std::uint32_t begin = 0;
  Ink ink = Ink::Text;
  std::uint32_t rgb = 0;
};

// What pages draw with (what they ask of the desktop around the window is ui::Desktop). The
// window draws through Dear ImGui; tests use a recording double.
// Drawing is immediate: every frame describes the whole window anew. Buttons, text fields
// and links are reached with the keyboard too: Tab and Shift+Tab go through them in the
// order drawn, the arrow keys to the nearest one in their direction; the focused one is
// marked, and Space or Enter presses it (Enter in a text field that is edited ends the edit).
class Painter {
 public:
  virtual ~Painter() = default;

  // Regions. Every begin_* is matched by its end_*.
  virtual void begin_side_panel(const SidePanel& panel) = 0;
  virtual void end_side_panel() = 0;
  virtual void begin_central_panel() = 0;
  virtual void end_central_panel() = 0;
  // A row: widgets left to right, top-aligned, one button high. No region of its own: `id` is an ID
  // scope that keeps equal captions of different rows apart.
  virtual void begin_row(std::string_view id) = 0;
  virtual void end_row() = 0;
  // A list of `count` rows below what was drawn before, scrolling (mouse wheel, scrollbar, keys). It
  // fills the rest of the region (less the status line's room), or with `rows_in_view` above 0 it is
  // that many rows high at most, leaving the rest to what follows. `draw_row(i)` draws row i
  // (begin_row ... end_row); it is called only for the rows in view, in ascending order, so a frame
  // costs the same however long the list is.
  using RowDrawer = std::function<void(std::size_t index)>;
  virtual void list(std::string_view id, std::size_t count, const RowDrawer& draw_row,
                    std::size_t rows_in_view = 0) = 0;
  // A view of `count` lines of text below what was drawn before, filling the rest of the region (a
  // few lines high at least), scrolling both ways. `draw_line(i)` draws line i with one call of
  // styled_line; it is called only for the lines in view, in ascending order, so a frame costs the
  // same however many lines there are. While `follow` is true the view shows the end and stays
  // there as lines come; scrolling up sets it false, scrolling back to the end true again.
  using LineDrawer = std::function<void(std::size_t index)>;
  virtual void log_view(std::string_view id, std::size_t count, const LineDrawer& draw_line, bool& follow) = 0;
  // One line of a log view: `text` in the colours of `spans` (in order of begin; text before the
  // first is in the text colour), on a tinted ground when `tinted`.
  virtual void styled_line(std::string_view text, std::span<const StyledSpan> spans, bool tinted) = 0;
  // A region below what was drawn before, filling the rest of the central panel (less the status
  // line's room) and scrolling when what it holds is taller.
  virtual void begin_section(std::string_view id) = 0;
  virtual void end_section() = 0;

  // Widgets.
  virtual void heading(std::string_view text) = 0;
  virtual void label(std::string_view text) = 0;
  // `text` as a table's cell: a label `width` points wide (0: the rest of the row), cut with an
  // ellipsis when longer, and then the whole text shown while the pointer is over it.
  virtual void cell(std::string_view text, float width) = 0;
  // True in the frame in which the button was clicked.
  [[nodiscard]] virtual bool button(std::string_view caption) = 0;
  // `fraction` is clamped to 0..1.
  virtual void progress_bar(float fraction) = 0;
  // `values` (oldest first) as a line graph over the rest of the row, a few lines high, from 0 up to
  // `max` (0: the largest value), with `caption` written over it.
  // `width` in points, 0 for the rest of the row.
  virtual void graph(std::string_view id, std::span<const float> values, float max, std::string_view caption,
                     float width) = 0;
  // `text` shown beside the pointer while it is over the widget drawn last.
  virtual void tooltip(std::string_view /*text*/) {}
  // Whether the pointer is over the widget drawn last.
  [[nodiscard]] virtual bool hovered() { return false; }
  // A single-line field editing `text` in place; `width` in points, 0 for the default width.
  // True in the frame in which Enter ended an edit of it (callers that give Enter no meaning
  // ignore it).
  virtual bool text_field(std::string_view id, std::string& text, float width = 0.0F) = 0;
  // A check box with `caption` beside it; a click (or Space or Enter) toggles `value`. True in
  // the frame in which it changed.
  virtual bool checkbox(std::string_view caption, bool& value) = 0;
  // `options` as radio buttons left to right; `chosen` is the index of the chosen one. True in
  // the frame in which it changed.
  virtual bool choice(std::string_view id, std::span<const std::string_view> options, std::size_t& chosen) = 0;
  // `texts` left to right like labels, over the rest of the row, which a click anywhere (or
  // Space or Enter while it has the focus) selects: true in the frame of the click. Highlighted
  // while `selected`. With `widths`, text i is a cell (cell()) `widths[i]` points wide.
  [[nodiscard]] virtual bool selectable(std::span<const std::string_view> texts, bool selected,
                                        std::span<const float> widths) = 0;
  [[nodiscard]] bool selectable(std::span<const std::string_view> texts, bool selected) {
    return selectable(texts, selected, {});
  }
  // A text that asks for attention (why a form was refused), wrapped at the region's width.
  virtual void note(std::string_view text) = 0;
  // `text` at the bottom of the central panel, below whatever the page draws (wrapped, a few
  // lines at most): call it before the page's content, so that lists and sections leave it
  // room. True in the frame in which it was clicked (or Space or Enter pressed on it).
  [[nodiscard]] virtual bool status_line(std::string_view text) = 0;
  // Shows `label` as a link with `url` as hover text; true when clicked with the primary or middle button.
  [[nodiscard]] virtual bool hyperlink(std::string_view label, std::string_view url) = 0;

  // Whether the window is on screen: false while it is minimised (iconified) or hidden, when
  // nothing drawn is seen and nothing needs sampling for it.
  [[nodiscard]] virtual bool window_shown() const { return true; }

  // Keyboard. True in the frame in which `key` (a digit or an upper-case letter) was pressed
  // with Ctrl and no other modifier, wherever the keyboard focus is, also while a text
  // field is edited; the key types nothing into it.
  [[nodiscard]] virtual bool shortcut(char key) = 0;
};

}  // namespace zarured::ui
