#include "ui/imgui_painter.hpp"

#include <algorithm>
#include <cfloat>
#include <limits>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include "ui/points.hpp"
#include "ui/widget_map.hpp"

namespace zarured::ui {

namespace {

// In points.
constexpr float splitter_width = 6.0F;
const ImVec4 link_colour{0.26F, 0.59F, 0.98F, 1.0F};
// What asks for attention: the status line, a form's refusal.
const ImVec4 warning_colour{1.0F, 0.72F, 0.42F, 1.0F};
// The status line shows this many lines of its text at most; all of it shows while hovered.
constexpr float status_lines = 3.0F;
// A log view is this many lines high at least, however little room the region has left.
constexpr float log_view_min_lines = 4.0F;
// The ground of a tinted line (a container's standard error).
const ImVec4 tinted_ground{0.60F, 0.15F, 0.15F, 0.30F};

// Dear ImGui takes zero-terminated texts.
std::string z(std::string_view text) { return std::string(text); }

bool key_pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key)); }

// The arrow keys scroll the current window by a row, Page Up and Page Down by a view less a row, Home and
// End to either end; while the window holds keyboard focus and no text field is being edited. The new
// position shows in the next frame. With keyboard navigation on, Dear ImGui's navigation does it
// instead: the keys move the focus from row to row and the list scrolls with it.
void scroll_with_keys(float row_height) {
  const ImGuiIO& io = ImGui::GetIO();
  if ((io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) != 0 || io.WantTextInput ||
      !ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows)) {
    return;
  }
  const float page = std::max(row_height, ImGui::GetWindowHeight() - row_height);
  const float top = ImGui::GetScrollY();
  float y = top;
  if (key_pressed(ImGuiKey_UpArrow)) {
    y -= row_height;
  }
  if (key_pressed(ImGuiKey_DownArrow)) {
    y += row_height;
  }
  if (key_pressed(ImGuiKey_PageUp)) {
    y -= page;
  }
  if (key_pressed(ImGuiKey_PageDown)) {
    y += page;
  }
  if (key_pressed(ImGuiKey_Home)) {
    y = 0.0F;
  }
  if (key_pressed(ImGuiKey_End)) {
    y = ImGui::GetScrollMaxY();
  }
  if (y != top) {
    ImGui::SetScrollY(std::clamp(y, 0.0F, ImGui::GetScrollMaxY()));
  }
}

// Pixels per point in this frame: the window rasters the default font at body_text_points times it.
float pixels_per_point() {
  const ImGuiIO& io = ImGui::GetIO();
  const ImFont* body = io.FontDefault != nullptr ? io.FontDefault
                       : io.Fonts->Fonts.empty()  ? nullptr
                                                  : io.Fonts->Fonts[0];
  return body != nullptr && body->FontSize > 0.0F ? body->FontSize / body_text_points : 1.0F;
}

}  // namespace

void ImGuiPainter::begin_side_panel(const SidePanel& panel) {
  // The frame's first region. Dear ImGui 1.86 tabs only between text fields: its own tabbing is
  // dropped here, and Tab goes through every widget at the frame's end instead.
  ImGuiContext& g = *GImGui;
  tab_pressed_ = ImGui::IsKeyPressedMap(ImGuiKey_Tab) && !g.IO.KeyCtrl && !g.IO.KeyAlt;
  if (g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) != 0) {
    ImGui::NavMoveRequestCancel();
  }
  side_panel_id_ = ImGui::GetID(z(panel.id).c_str());
  side_panel_min_width_ = panel.min_width;
  // The window's state storage remembers the width, in points, while the program runs; nothing
  // is saved. The default goes into it at once, so that the first drag starts from the width drawn.
  const float width = *ImGui::GetStateStorage()->GetFloatRef(side_panel_id_, panel.default_width);
  ImGui::BeginChild(z(panel.id).c_str(), ImVec2(width * pixels_per_point(), 0.0F), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding);
}

void ImGuiPainter::end_side_panel() {
  ImGui::EndChild();
  ImGui::SameLine(0.0F, 0.0F);

  const float scale = pixels_per_point();
  ImGuiStorage* storage = ImGui::GetStateStorage();
  float width = storage->GetFloat(side_panel_id_, side_panel_min_width_);
  // Dragged with the mouse only: the keyboard's focus never lands on it.
  ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
  ImGui::InvisibleButton("##side_panel_splitter", ImVec2(splitter_width * scale, -1.0F));
  ImGui::PopItemFlag();
  if (ImGui::IsItemActive()) {
    const float max_width =
        std::max(side_panel_min_width_, ImGui::GetWindowWidth() / scale - 2.0F * splitter_width);
    width = std::clamp(width + ImGui::GetIO().MouseDelta.x / scale, side_panel_min_width_, max_width);
    storage->SetFloat(side_panel_id_, width);
  }
  if (ImGui::IsItemActive() || ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
  }
  // The separator line at the panel's edge.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  const float x = (min.x + max.x) * 0.5F;
  const ImU32 colour = ImGui::GetColorU32(ImGui::IsItemActive() || ImGui::IsItemHovered() ? ImGuiCol_SeparatorHovered
                                                                                          : ImGuiCol_Separator);
  ImGui::GetWindowDrawList()->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), colour, scale);
  ImGui::SameLine(0.0F, 0.0F);
}

void ImGuiPainter::begin_central_panel() {
  ImGui::BeginChild("central_panel", ImVec2(0.0F, 0.0F), false,
                    ImGuiWindowFlags_AlwaysUseWindowPadding | ImGuiWindowFlags_NoScrollbar |
                        ImGuiWindowFlags_NoScrollWithMouse);
}

void ImGuiPainter::end_central_panel() {
  footer_ = 0.0F;
  ImGui::EndChild();
  // The frame's last region: every widget that Tab reaches has been drawn.
  move_focus_with_tab();
}

void ImGuiPainter::tab_stop(bool text_field) {
  const ImGuiContext& g = *GImGui;
  if (g.LastItemData.ID == 0) {
    return;
  }
  ImGuiWindow* window = g.CurrentWindow;
  const ImRect rect = g.LastItemData.NavRect;
  tab_stops_.push_back(TabStop{g.LastItemData.ID, window, window->DC.NavFocusScopeIdCurrent, rect.Min.x, rect.Min.y,
                               rect.Max.x, rect.Max.y, window->DC.CursorStartPos.x, window->DC.CursorStartPos.y,
                               text_field});
}

bool ImGuiPainter::entered() {
  // Dear ImGui 1.86 presses a focused button with Space alone; Enter gives the widget the
  // navigation's input request, which a button does not read.
  const ImGuiContext& g = *GImGui;
  return g.NavActivateInputId != 0 && g.NavActivateInputId == g.LastItemData.ID;
}

void ImGuiPainter::move_focus_with_tab() {
  if (!tab_pressed_ || tab_stops_.empty()) {
    return;
  }
  ImGuiContext& g = *GImGui;
  const ImGuiID current = g.ActiveId != 0 ? g.ActiveId : g.NavId;
  const auto found = std::find_if(tab_stops_.begin(), tab_stops_.end(),
                                  [current](const TabStop& stop) { return stop.id == current; });
  const std::size_t count = tab_stops_.size();
  const bool back = g.IO.KeyShift;
  std::size_t next = back ? count - 1 : 0;
  if (found != tab_stops_.end()) {
    const auto at = static_cast<std::size_t>(found - tab_stops_.begin());
    next = back ? (at + count - 1) % count : (at + 1) % count;
  }
  const TabStop& stop = tab_stops_[next];
  // Tab ends an edit, as it does in Dear ImGui.
  if (g.ActiveId != 0) {
    ImGui::ClearActiveID();
  }
  ImGui::FocusWindow(stop.window);
  const ImRect rect(stop.min_x, stop.min_y, stop.max_x, stop.max_y);
  // Relative to the window's content, as Dear ImGui keeps the focused widget's place.
  const ImVec2 offset(stop.offset_x, stop.offset_y);
  ImGui::SetNavID(stop.id, ImGuiNavLayer_Main, stop.focus_scope,
                  ImRect(rect.Min.x - offset.x, rect.Min.y - offset.y, rect.Max.x - offset.x, rect.Max.y - offset.y));
  ImGui::ScrollToRect(stop.window, rect, ImGuiScrollFlags_KeepVisibleEdgeY);
  // The focused widget is marked, as after an arrow key.
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
  g.NavMousePosDirty = true;
  if (stop.text_field) {
    // A text field reached with Tab is edited at once, as Dear ImGui's own Tab does.
    g.NavNextActivateId = stop.id;
    g.NavNextActivateFlags = ImGuiActivateFlags_PreferInput | ImGuiActivateFlags_TryToPreserveState;
  }
}

void ImGuiPainter::begin_row(std::string_view id) {
  ImGui::PushID(id.data(), id.data() + id.size());
  map_row(id);
  row_top_ = ImGui::GetCursorPosY();
  in_row_ = true;
  row_has_item_ = false;
}

void ImGuiPainter::end_row() {
  ImGui::PopID();
  map_row({});
  // Every row is one button high, whatever it holds, so a list can place row i without drawing the others.
  ImGui::SetCursorPosY(row_top_ + ImGui::GetFrameHeightWithSpacing());
  in_row_ = false;
}

void ImGuiPainter::list(std::string_view id, std::size_t count, const RowDrawer& draw_row, std::size_t rows_in_view) {
  next_item();
  const float row_height = ImGui::GetFrameHeightWithSpacing();
  // The rest of the region less the status line's room (a negative height), or the rows asked for.
  float height = -footer_;
  if (rows_in_view > 0) {
    height = row_height * static_cast<float>(std::clamp<std::size_t>(count, 1, rows_in_view));
  }
  // One scrolling region for the whole list; the rows inside are plain lines, not regions.
  ImGui::BeginChild(z(id).c_str(), ImVec2(0.0F, height), false);
  scroll_with_keys(row_height);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(count, std::numeric_limits<int>::max())), row_height);
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      draw_row(static_cast<std::size_t>(row));
    }
  }
  ImGui::EndChild();
}

void ImGuiPainter::log_view(std::string_view id, std::size_t count, const LineDrawer& draw_line, bool& follow) {
  next_item();
  const float line_height = ImGui::GetTextLineHeight();
  const ImGuiStyle& style = ImGui::GetStyle();
  // The rest of the region; inside a section the status line's room is left already.
  const float room = ImGui::GetContentRegionAvail().y - (sections_ > 0 ? 0.0F : footer_);
  const float height = std::max(room, log_view_min_lines * line_height + 2.0F * style.WindowPadding.y);
  ImGui::BeginChild(z(id).c_str(), ImVec2(0.0F, height), true, ImGuiWindowFlags_HorizontalScrollbar);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImGuiStorage* storage = ImGui::GetStateStorage();
  const ImGuiID last_key = ImGui::GetID("##last_scroll");
  // Where the view was in the last frame, and where it is now: a view that follows was sent to the
  // end, so one above it now was moved there by the wheel or the scroll bar. One that shrank to
  // below where it was (its lines fetched anew) is at its end.
  const float last = storage->GetFloat(last_key, 0.0F);
  const float y = ImGui::GetScrollY();
  const bool at_end = y >= ImGui::GetScrollMaxY() - 0.5F;
  if (follow && !at_end && y < last - 0.5F) {
    follow = false;
  } else if (!follow && at_end && y > last + 0.5F) {
    follow = true;
  }
  scroll_with_keys(line_height);
  // A key that scrolls up asks for a place above the present one, from the next frame on.
  if (follow && window->ScrollTarget.y != FLT_MAX && window->ScrollTarget.y < y - 0.5F) {
    follow = false;
  }
  storage->SetFloat(last_key, y);

  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 0.0F));
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(std::min<std::size_t>(count, std::numeric_limits<int>::max())), line_height);
  while (clipper.Step()) {
    for (int line = clipper.DisplayStart; line < clipper.DisplayEnd; ++line) {
      draw_line(static_cast<std::size_t>(line));
    }
  }
  ImGui::PopStyleVar();
  if (follow) {
    // The end as the next frame lays it out, with whatever lines came meanwhile.
    ImGui::SetScrollHereY(1.0F);
  }
  ImGui::EndChild();
}

void ImGuiPainter::styled_line(std::string_view text, std::span<const StyledSpan> spans, bool tinted) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float line_height = ImGui::GetTextLineHeight();
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float left = window->ClipRect.Min.x;
  const float right = window->ClipRect.Max.x;
  if (tinted) {
    draw->AddRectFilled(ImVec2(left, start.y), ImVec2(right, start.y + line_height), ImGui::GetColorU32(tinted_ground));
  }
  ImVec2 at = start;
  ImFont* font = ImGui::GetFont();
  const float scale = ImGui::GetFontSize() / font->FontSize;
  // Past the view's right edge a line is not walked at all (a line may be 16 KiB): its width
  // there, which only sets how far the view scrolls sideways, is its bytes at the advance of a
  // digit (a character of two bytes counts twice).
  const float typical_advance = font->GetCharAdvance(static_cast<ImWchar>('0')) * scale;
  const auto rough_width = [typical_advance](const char* first, const char* last) {
    return static_cast<float>(last - first) * typical_advance;
  };
  // Each part is walked up to the right edge; only what lies within the view is drawn.
  const auto part = [&](std::size_t begin, std::size_t end, ImU32 colour) {
    const char* next = text.data() + begin;
    const char* last = text.data() + end;
    const char* shown = nullptr;
    float shown_x = at.x;
    while (next < last && at.x < right) {
      unsigned int c = 0;
      const int length = ImTextCharFromUtf8(&c, next, last);
      const float advance = font->GetCharAdvance(static_cast<ImWchar>(c)) * scale;
      if (shown == nullptr && at.x + advance > left) {
        shown = next;
        shown_x = at.x;
      }
      at.x += advance;
      next += std::max(length, 1);
    }
    if (shown != nullptr) {
      draw->AddText(font, ImGui::GetFontSize(), ImVec2(shown_x, at.y), colour, shown, next);
    }
    at.x += rough_width(next, last);
  };
  const auto colour_of = [](const StyledSpan& span) {
    switch (span.ink) {
      case StyledSpan::Ink::Colour:
        return IM_COL32((span.rgb >> 16U) & 0xFFU, (span.rgb >> 8U) & 0xFFU, span.rgb & 0xFFU, 0xFF);
      case StyledSpan::Ink::Mark:
        return ImGui::GetColorU32(ImGuiCol_TextDisabled);
      case StyledSpan::Ink::Text:
        break;
    }
    return ImGui::GetColorU32(ImGuiCol_Text);
  };
  std::size_t from = 0;
  ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  for (const StyledSpan& span : spans) {
    const std::size_t begin = std::min<std::size_t>(span.begin, text.size());
    part(from, std::max(begin, from), colour);
    from = std::max(begin, from);
    colour = colour_of(span);
  }
  part(from, text.size(), colour);
  // Room for the line: one text line high, as wide as its text, so that the view scrolls sideways.
  ImGui::Dummy(ImVec2(std::max(at.x - start.x, 1.0F), line_height));
}

void ImGuiPainter::begin_section(std::string_view id) {
  next_item();
  ImGui::BeginChild(z(id).c_str(), ImVec2(0.0F, -footer_), false);
  ++sections_;
}

void ImGuiPainter::end_section() {
  --sections_;
  ImGui::EndChild();
}

void ImGuiPainter::next_item() {
  if (in_row_ && row_has_item_) {
    ImGui::SameLine();
  }
  row_has_item_ = true;
}

void ImGuiPainter::heading(std::string_view text) {
  next_item();
  if (heading_font_ != nullptr) {
    ImGui::PushFont(heading_font_);
  }
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  map_last_item(WidgetKind::Heading, text);
  if (heading_font_ != nullptr) {
    ImGui::PopFont();
  }
}

void ImGuiPainter::label(std::string_view text) {
  next_item();
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  map_last_item(WidgetKind::Text, text);
}

bool ImGuiPainter::button(std::string_view caption) {
  next_item();
  const bool clicked = ImGui::Button(z(caption).c_str());
  map_last_item(WidgetKind::Button, caption);
  tab_stop(false);
  return clicked || entered();
}

void ImGuiPainter::progress_bar(float fraction) {
  next_item();
  ImGui::ProgressBar(std::clamp(fraction, 0.0F, 1.0F), ImVec2(-1.0F, 0.0F), "");
}

void ImGuiPainter::graph(std::string_view id, std::span<const float> values, float max, std::string_view caption,
                         float width) {
  next_item();
  // Two lines high: enough to see a trend, little enough to leave the log in view at 640x480.
  const float height = ImGui::GetTextLineHeightWithSpacing() * 2.0F;
  ImGui::PlotLines(("##" + z(id)).c_str(), values.data(), static_cast<int>(values.size()), 0, z(caption).c_str(), 0.0F,
                   max > 0.0F ? max : FLT_MAX, ImVec2(width > 0.0F ? width * pixels_per_point() : -1.0F, height));
}

bool ImGuiPainter::hovered() { return ImGui::IsItemHovered(); }

void ImGuiPainter::tooltip(std::string_view text) {
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("%s", z(text).c_str());
  }
}

bool ImGuiPainter::text_field(std::string_view id, std::string& text, float width) {
  next_item();
  if (width > 0.0F) {
    ImGui::SetNextItemWidth(width * pixels_per_point());
  }
  // The text is applied as it is typed all the same; the flag only makes Enter the answer.
  const bool entered_text = ImGui::InputText(("##" + z(id)).c_str(), &text, ImGuiInputTextFlags_EnterReturnsTrue);
  // It shows no label of its own: it goes by its id.
  map_last_item(WidgetKind::Field, id);
  tab_stop(true);
  return entered_text;
}

bool ImGuiPainter::checkbox(std::string_view caption, bool& value) {
  next_item();
  bool changed = ImGui::Checkbox(z(caption).c_str(), &value);
  map_last_item(WidgetKind::Checkbox, caption);
  tab_stop(false);
  // Space toggles it as a click does; Enter comes as the navigation's input request.
  if (!changed && entered()) {
    value = !value;
    changed = true;
  }
  return changed;
}

bool ImGuiPainter::choice(std::string_view id, std::span<const std::string_view> options, std::size_t& chosen) {
  ImGui::PushID(id.data(), id.data() + id.size());
  bool changed = false;
  for (std::size_t index = 0; index < options.size(); ++index) {
    if (index == 0) {
      next_item();
    } else {
      ImGui::SameLine();
    }
    const bool clicked = ImGui::RadioButton(z(options[index]).c_str(), chosen == index);
    map_last_item(WidgetKind::Radio, options[index]);
    tab_stop(false);
    if ((clicked || entered()) && chosen != index) {
      chosen = index;
      changed = true;
    }
  }
  ImGui::PopID();
  return changed;
}

namespace {

// What ends a cut text: three dots (the fonts' glyph ranges hold no ellipsis character).
constexpr std::string_view ellipsis = "...";

// Draws `text` within `width` pixels (0: the rest of the region's width), cut at a character's
// start with an ellipsis when it is wider, with the whole text as the tooltip of a cut one.
void cut_text(std::string_view text, float width) {
  if (width <= 0.0F) {
    width = ImGui::GetContentRegionAvail().x;
  }
  const float whole = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
  if (width <= 0.0F || whole <= width) {
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
  } else {
    const float room = width - ImGui::CalcTextSize(ellipsis.data(), ellipsis.data() + ellipsis.size()).x;
    // The longest prefix that fits, found by halving: a frame measures a few prefixes, not all.
    std::size_t low = 0;
    std::size_t high = text.size();
    while (low < high) {
      const std::size_t middle = (low + high + 1) / 2;
      if (ImGui::CalcTextSize(text.data(), text.data() + middle).x <= room) {
        low = middle;
      } else {
        high = middle - 1;
      }
    }
    // Back to the start of a UTF-8 character.
    while (low > 0 && (static_cast<unsigned char>(text[low]) & 0xC0U) == 0x80U) {
      --low;
    }
    const std::string shown = std::string(text.substr(0, low)) + std::string(ellipsis);
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::TextUnformatted(text.data(), text.data() + text.size());
      ImGui::EndTooltip();
    }
  }
}

// Leaves the cursor on the line that started at `start`, `width` pixels on (0: where it is).
void advance_to(const ImVec2& start, float width) {
  if (width > 0.0F) {
    ImGui::SameLine(start.x + width, 0.0F);
    ImGui::Dummy(ImVec2(0.0F, 0.0F));
  }
}

}  // namespace

void ImGuiPainter::cell(std::string_view text, float width) {
  next_item();
  // Where a button's caption would be, so that cells and buttons of a row line up.
  ImGui::AlignTextToFramePadding();
  const ImVec2 start = ImGui::GetCursorPos();
  const float pixels = width * pixels_per_point();
  cut_text(text, pixels);
  map_last_item(WidgetKind::Text, text);
  advance_to(start, pixels);
}

bool ImGuiPainter::selectable(std::span<const std::string_view> texts, bool selected, std::span<const float> widths) {
  next_item();
  const ImVec2 start = ImGui::GetCursorPos();
  // The rest of the row, one button high; the texts go over it and leave the clicks to it.
  const bool clicked = ImGui::Selectable("##select", selected, 0, ImVec2(0.0F, ImGui::GetFrameHeight()));
  // By the first of its texts: what names the row.
  map_last_item(WidgetKind::Selectable, texts.empty() ? std::string_view() : texts.front());
  tab_stop(false);
  const bool pressed = clicked || entered();
  // Where a button's caption would be: one frame padding down.
  ImGui::SetCursorPos(ImVec2(start.x, start.y + ImGui::GetStyle().FramePadding.y));
  for (std::size_t index = 0; index < texts.size(); ++index) {
    if (index > 0) {
      ImGui::SameLine(0.0F, 2.0F * ImGui::GetStyle().ItemSpacing.x);
    }
    if (index < widths.size()) {
      const ImVec2 cell_start = ImGui::GetCursorPos();
      cut_text(texts[index], widths[index] * pixels_per_point());
      advance_to(cell_start, widths[index] * pixels_per_point());
    } else {
      ImGui::TextUnformatted(texts[index].data(), texts[index].data() + texts[index].size());
    }
  }
  return pressed;
}

void ImGuiPainter::note(std::string_view text) {
  next_item();
  ImGui::PushStyleColor(ImGuiCol_Text, warning_colour);
  ImGui::PushTextWrapPos(0.0F);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

bool ImGuiPainter::status_line(std::string_view text) {
  // Drawn at the bottom of the region now; what follows is drawn from where the cursor was.
  const ImVec2 back = ImGui::GetCursorPos();
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0F);
  const ImVec2 text_size = ImGui::CalcTextSize(text.data(), text.data() + text.size(), false, width);
  const float height = std::max(std::min(text_size.y, status_lines * ImGui::GetTextLineHeight()), 1.0F);
  const float bottom = ImGui::GetWindowHeight() - ImGui::GetStyle().WindowPadding.y;
  ImGui::SetCursorPos(ImVec2(back.x, bottom - height));
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##status_line", ImVec2(width, height));
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImGui::RenderNavHighlight(ImRect(min, max), ImGui::GetItemID());
  const ImVec4 clip(min.x, min.y, max.x, max.y);
  ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), min, ImGui::GetColorU32(warning_colour),
                                      text.data(), text.data() + text.size(), width, &clip);
  map_last_item(WidgetKind::Status, text);
  tab_stop(false);
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0F);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::TextDisabled("Click to dismiss");
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  ImGui::SetCursorPos(back);
  footer_ = height + ImGui::GetStyle().ItemSpacing.y;
  return clicked || entered();
}

bool ImGuiPainter::hyperlink(std::string_view label, std::string_view url) {
  next_item();
  // A button without a look of its own, under the text, so that the keyboard reaches the link too.
  const ImVec2 text_size = ImGui::CalcTextSize(label.data(), label.data() + label.size());
  const ImVec2 min = ImGui::GetCursorScreenPos();
  const bool clicked =
      ImGui::InvisibleButton(("##link:" + z(label)).c_str(), ImVec2(std::max(text_size.x, 1.0F), text_size.y),
                             ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonMiddle);
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 max = ImGui::GetItemRectMax();
  ImGui::RenderNavHighlight(ImRect(min, max), ImGui::GetItemID());
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 colour = ImGui::GetColorU32(link_colour);
  draw->AddText(min, colour, label.data(), label.data() + label.size());
  draw->AddLine(ImVec2(min.x, max.y), ImVec2(max.x, max.y), colour, pixels_per_point());
  map_last_item(WidgetKind::Link, label);
  tab_stop(false);
  if (hovered) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(url.data(), url.data() + url.size());
    ImGui::EndTooltip();
  }
  return clicked || entered();
}

bool ImGuiPainter::shortcut(char key) {
  const ImGuiIO& io = ImGui::GetIO();
  if (!io.KeyCtrl || io.KeyShift || io.KeyAlt || io.KeySuper) {
    return false;
  }
  // Dear ImGui 1.86 indexes keys by the backend's codes, and GLFW's codes of the digit and
  // letter keys are their characters. GLFW hands no character typed with Ctrl to text fields.
  return ImGui::IsKeyPressed(static_cast<unsigned char>(key), false);
}

void begin_root_window() {
  ImGui::SetNextWindowPos(ImVec2(0.0F, 0.0F));
  ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0F, 0.0F));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0F);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
  ImGui::Begin("##root", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::PopStyleVar(3);
}

}  // namespace zarured::ui
