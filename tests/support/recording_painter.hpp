#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ui/context.hpp"
#include "ui/desktop.hpp"
#include "ui/painter.hpp"

namespace zarured::test {

// One thing drawn in a frame.
struct Drawn {
  enum class Kind {
    SidePanel, CentralPanel, Row, RowEnd, List, ListEnd, Heading, Label, Button, ProgressBar, TextField, Hyperlink,
    Section, SectionEnd, Checkbox, Choice, Selectable, Note, StatusLine, LogView, LogViewEnd, StyledLine, Graph
  };
  Kind kind;
  std::string text;   // caption, label, region id; a choice's chosen option; a selectable's texts joined by " | "
  std::string url;    // hyperlinks only; a text field's id; a choice's id
  float fraction = 0; // progress bars only
  std::size_t count = 0;  // lists only: how many rows the list has, and (rows_in_view) how many it shows at most
  bool on = false;    // check boxes: ticked; selectables: selected
  std::vector<std::string> columns{};  // selectables only: their texts
  std::size_t rows_in_view = 0;      // lists only
  std::vector<ui::StyledSpan> spans{};  // styled lines only (on: tinted); log views: on is follow
};

// A painter that records what a frame draws and plays back clicks and edits.
class RecordingPainter final : public ui::Painter, public ui::Desktop {
 public:
  // The next frame reports a click on the n-th (from 0) button or link with this caption.
  void click(const std::string& caption, int occurrence = 0) { clicks_[caption] = occurrence; }
  // The next frame types `text` into the field with this id, replacing its content. Fields of
  // one id in several rows are told apart by `occurrence` (from 0, in the order drawn).
  void type(const std::string& id, const std::string& text, int occurrence = 0) { edits_[{id, occurrence}] = text; }
  // The next frame ends an edit of the (first) field with this id with Enter, after what type() gives.
  void enter(const std::string& id) { enters_[id] = true; }
  // The next frame chooses `option` of the choice with this id.
  void choose(const std::string& id, const std::string& option) { choices_[id] = option; }
  // The next frame clicks the status line.
  void click_status_line() { status_click_ = true; }
  // Check boxes and selectables are clicked with click(): by the caption, by the first text.
  // The next frame that asks for Ctrl+`key` finds it pressed.
  void press_ctrl(char key) { shortcuts_.push_back(key); }

  // From the next frame on, lists draw only their rows first .. first + rows - 1 (those that exist), as
  // a list scrolled to row `first` with room for `rows` rows would. By default every row is drawn.
  void view_rows(std::size_t first, std::size_t rows) {
    view_first_ = first;
    view_rows_ = rows;
  }

  // From the next frame on, log views draw only their lines first .. first + lines - 1, as one
  // scrolled there would. By default every line is drawn.
  void view_log_lines(std::size_t first, std::size_t lines) {
    log_first_ = first;
    log_lines_ = lines;
  }
  // The next frame's log view is scrolled up by the user, as with the wheel: it follows no more.
  void scroll_log_up() { log_scrolled_up_ = true; }

  // Forgets what was drawn; keeps nothing else.
  void new_frame() {
    drawn.clear();
    seen_.clear();
    seen_fields_.clear();
    drawn_rows.clear();
    drawn_lines.clear();
    tooltips.clear();
  }
  // From the next frame on, the pointer rests on the selectable whose first text is `text`
  // (empty: on nothing).
  void hover(std::string text) { hovering_ = std::move(text); }

  void begin_side_panel(const ui::SidePanel& panel) override {
    side_panel = panel;
    drawn.push_back({Drawn::Kind::SidePanel, std::string(panel.id), {}, 0});
  }
  void end_side_panel() override {}
  void begin_central_panel() override { drawn.push_back({Drawn::Kind::CentralPanel, {}, {}, 0}); }
  void end_central_panel() override {}
  void begin_row(std::string_view id) override { drawn.push_back({Drawn::Kind::Row, std::string(id), {}, 0}); }
  void end_row() override { drawn.push_back({Drawn::Kind::RowEnd, {}, {}, 0}); }
  void begin_section(std::string_view id) override { drawn.push_back({Drawn::Kind::Section, std::string(id), {}, 0}); }
  void end_section() override { drawn.push_back({Drawn::Kind::SectionEnd, {}, {}, 0}); }
  void list(std::string_view id, std::size_t count, const RowDrawer& draw_row, std::size_t rows_in_view = 0) override {
    Drawn list_drawn{Drawn::Kind::List, std::string(id), {}, 0, count};
    list_drawn.rows_in_view = rows_in_view;
    drawn.push_back(std::move(list_drawn));
    const std::size_t first = std::min(view_first_, count);
    const std::size_t end = first + std::min(view_rows_, count - first);
    for (std::size_t row = first; row < end; ++row) {
      drawn_rows.push_back(row);
      draw_row(row);
    }
    drawn.push_back({Drawn::Kind::ListEnd, std::string(id), {}, 0, count});
  }

  void log_view(std::string_view id, std::size_t count, const LineDrawer& draw_line, bool& follow) override {
    if (std::exchange(log_scrolled_up_, false)) {
      follow = false;
    }
    Drawn view{Drawn::Kind::LogView, std::string(id), {}, 0, count};
    view.on = follow;
    drawn.push_back(std::move(view));
    // A view that follows shows its end.
    const std::size_t shown = std::min(log_lines_, count);
    const std::size_t first = follow ? count - shown : std::min(log_first_, count - shown);
    for (std::size_t line = first; line < first + shown; ++line) {
      drawn_lines.push_back(line);
      draw_line(line);
    }
    drawn.push_back({Drawn::Kind::LogViewEnd, std::string(id), {}, 0, count});
  }
  void styled_line(std::string_view text, std::span<const ui::StyledSpan> spans, bool tinted) override {
    Drawn line{Drawn::Kind::StyledLine, std::string(text), {}, 0};
    line.on = tinted;
    line.spans.assign(spans.begin(), spans.end());
    drawn.push_back(std::move(line));
  }

  void heading(std::string_view text) override { drawn.push_back({Drawn::Kind::Heading, std::string(text), {}, 0}); }
  void label(std::string_view text) override { drawn.push_back({Drawn::Kind::Label, std::string(text), {}, 0}); }
  bool button(std::string_view caption) override {
    drawn.push_back({Drawn::Kind::Button, std::string(caption), {}, 0});
    return take_click(std::string(caption));
  }
  void progress_bar(float fraction) override { drawn.push_back({Drawn::Kind::ProgressBar, {}, {}, fraction}); }
  // A graph: its caption as text, its id as url, its number of points as count.
  void graph(std::string_view id, std::span<const float> values, float /*max*/, std::string_view caption,
             float /*width*/) override {
    drawn.push_back({Drawn::Kind::Graph, std::string(caption), std::string(id), 0, values.size()});
  }
  [[nodiscard]] bool window_shown() const override { return on_screen; }
  // What window_shown() answers: false stands for a minimised window.
  bool on_screen = true;
  bool text_field(std::string_view id, std::string& text, float /*width*/ = 0.0F) override {
    const int seen = seen_fields_[std::string(id)]++;
    if (auto edit = edits_.find({std::string(id), seen}); edit != edits_.end()) {
      text = edit->second;
      edits_.erase(edit);
    }
    drawn.push_back({Drawn::Kind::TextField, text, std::string(id), 0});
    return seen == 0 && std::exchange(enters_[std::string(id)], false);
  }
  bool checkbox(std::string_view caption, bool& value) override {
    const bool clicked = take_click(std::string(caption));
    if (clicked) {
      value = !value;
    }
    Drawn d{Drawn::Kind::Checkbox, std::string(caption), {}, 0};
    d.on = value;
    drawn.push_back(std::move(d));
    return clicked;
  }
  bool choice(std::string_view id, std::span<const std::string_view> options, std::size_t& chosen) override {
    bool changed = false;
    if (auto pick = choices_.find(std::string(id)); pick != choices_.end()) {
      const auto found = std::find(options.begin(), options.end(), pick->second);
      if (found != options.end() && static_cast<std::size_t>(found - options.begin()) != chosen) {
        chosen = static_cast<std::size_t>(found - options.begin());
        changed = true;
      }
      choices_.erase(pick);
    }
    drawn.push_back({Drawn::Kind::Choice, chosen < options.size() ? std::string(options[chosen]) : std::string(),
                     std::string(id), 0});
    return changed;
  }
  using ui::Painter::selectable;
  void cell(std::string_view text, float /*width*/) override { label(text); }
  bool selectable(std::span<const std::string_view> texts, bool selected, std::span<const float> /*widths*/) override {
    Drawn d{Drawn::Kind::Selectable, {}, {}, 0};
    for (const std::string_view text : texts) {
      d.text += (d.columns.empty() ? "" : " | ") + std::string(text);
      d.columns.emplace_back(text);
    }
    d.on = selected;
    const std::string first = d.columns.empty() ? std::string() : d.columns.front();
    drawn.push_back(std::move(d));
    return take_click(first);
  }
  bool hovered() override {
    return !hovering_.empty() && !drawn.empty() && drawn.back().kind == Drawn::Kind::Selectable &&
           !drawn.back().columns.empty() && drawn.back().columns.front() == hovering_;
  }
  void tooltip(std::string_view text) override {
    if (hovered()) {
      tooltips.emplace_back(text);
    }
  }
  void note(std::string_view text) override { drawn.push_back({Drawn::Kind::Note, std::string(text), {}, 0}); }
  bool status_line(std::string_view text) override {
    drawn.push_back({Drawn::Kind::StatusLine, std::string(text), {}, 0});
    return std::exchange(status_click_, false);
  }
  bool hyperlink(std::string_view label, std::string_view url) override {
    drawn.push_back({Drawn::Kind::Hyperlink, std::string(label), std::string(url), 0});
    return take_click(std::string(label));
  }
  // The desktop it stands for too (ui::Desktop): what was asked of it is kept.
  void open_url(std::string_view url) override { opened.emplace_back(url); }
  void open_terminal(std::string_view id) override { terminals.emplace_back(id); }
  void copy_to_clipboard(std::string_view text) override { copied.emplace_back(text); }
  bool shortcut(char key) override {
    asked_shortcuts.push_back(key);
    const auto found = std::find(shortcuts_.begin(), shortcuts_.end(), key);
    if (found == shortcuts_.end()) {
      return false;
    }
    shortcuts_.erase(found);
    return true;
  }

  // Texts of everything drawn of one kind, in order.
  [[nodiscard]] std::vector<std::string> texts(Drawn::Kind kind) const {
    std::vector<std::string> out;
    for (const auto& d : drawn) {
      if (d.kind == kind) {
        out.push_back(d.text);
      }
    }
    return out;
  }
  [[nodiscard]] std::vector<float> progress_bars() const {
    std::vector<float> out;
    for (const auto& d : drawn) {
      if (d.kind == Drawn::Kind::ProgressBar) {
        out.push_back(d.fraction);
      }
    }
    return out;
  }

  std::vector<Drawn> drawn;
  // The tooltips this frame showed, in order.
  std::vector<std::string> tooltips;
  // The indices that lists asked to draw this frame, in order.
  std::vector<std::size_t> drawn_rows;
  // The indices that log views asked to draw this frame, in order.
  std::vector<std::size_t> drawn_lines;
  std::vector<std::string> opened;
  // The containers whose terminal was asked for, in order.
  std::vector<std::string> terminals;
  std::vector<std::string> copied;
  // The keys whose shortcut a frame asked for, in order (not cleared between frames).
  std::vector<char> asked_shortcuts;
  std::optional<ui::SidePanel> side_panel;

 private:
  bool take_click(const std::string& caption) {
    const int seen = seen_[caption]++;
    auto click = clicks_.find(caption);
    if (click == clicks_.end() || click->second != seen) {
      return false;
    }
    clicks_.erase(click);
    return true;
  }

  std::string hovering_;
  std::map<std::string, int> clicks_;
  std::map<std::string, int> seen_;
  std::map<std::pair<std::string, int>, std::string> edits_;
  std::map<std::string, bool> enters_;
  std::map<std::string, int> seen_fields_;
  std::map<std::string, std::string> choices_;
  bool status_click_ = false;
  std::vector<char> shortcuts_;
  std::size_t view_first_ = 0;
  std::size_t view_rows_ = std::numeric_limits<std::size_t>::max();
  std::size_t log_first_ = 0;
  std::size_t log_lines_ = std::numeric_limits<std::size_t>::max();
  bool log_scrolled_up_ = false;
};

// A UI context that counts repaint requests and keeps the timed ones.
class CountingContext final : public ui::Context {
 public:
  void request_repaint() override { ++repaints; }
  void request_repaint_after(std::chrono::steady_clock::duration delay) override {
    const std::lock_guard lock(mutex_);
    timed.push_back(delay);
  }
  // The delays of the timed requests so far; cleared by taking them.
  std::vector<std::chrono::steady_clock::duration> take_timed() {
    const std::lock_guard lock(mutex_);
    return std::exchange(timed, {});
  }
  std::atomic<int> repaints{0};

 private:
  std::mutex mutex_;
  std::vector<std::chrono::steady_clock::duration> timed;  // guarded by mutex_
};

}  // namespace zarured::test
