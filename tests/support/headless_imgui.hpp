#pragma once

// The pages through the real Dear ImGui painter in a Dear ImGui context without a window or a
// graphics backend, laid out as the window lays it out (640 by 480), with input played in as
// the window's backend hands it over.

#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "pages/frame.hpp"
#include "support/app_fixture.hpp"
#include "ui/imgui_painter.hpp"

namespace zarured::test {

// Forwards to the Dear ImGui painter and notes the index of every row begun (the text after '#' of its id),
// and what was pressed: the buttons and links by their captions, the shortcuts by their keys.
class RowSpy final : public ui::Painter, public ui::Desktop {
 public:
  explicit RowSpy(ui::Painter& inner) : inner_(inner) {}

  void begin_side_panel(const ui::SidePanel& panel) override { inner_.begin_side_panel(panel); }
  void end_side_panel() override { inner_.end_side_panel(); }
  void begin_central_panel() override { inner_.begin_central_panel(); }
  void end_central_panel() override { inner_.end_central_panel(); }
  void begin_row(std::string_view id) override {
    if (const auto hash = id.rfind('#'); hash != std::string_view::npos) {
      rows.push_back(std::stoul(std::string(id.substr(hash + 1))));
    }
    inner_.begin_row(id);
  }
  void end_row() override { inner_.end_row(); }
  void list(std::string_view id, std::size_t count, const RowDrawer& draw_row, std::size_t rows_in_view = 0) override {
    inner_.list(id, count, draw_row, rows_in_view);
  }
  void log_view(std::string_view id, std::size_t count, const LineDrawer& draw_line, bool& follow) override {
    inner_.log_view(id, count, [this, &draw_line](std::size_t index) {
      lines.push_back(index);
      draw_line(index);
    }, follow);
  }
  void styled_line(std::string_view text, std::span<const ui::StyledSpan> spans, bool tinted) override {
    inner_.styled_line(text, spans, tinted);
  }
  void begin_section(std::string_view id) override { inner_.begin_section(id); }
  void end_section() override { inner_.end_section(); }
  void heading(std::string_view text) override { inner_.heading(text); }
  void label(std::string_view text) override { inner_.label(text); }
  bool button(std::string_view caption) override { return noted(inner_.button(caption), caption); }
  void progress_bar(float fraction) override { inner_.progress_bar(fraction); }
  void graph(std::string_view id, std::span<const float> values, float max, std::string_view caption,
             float width) override {
    inner_.graph(id, values, max, caption, width);
  }
  bool text_field(std::string_view id, std::string& text, float width = 0.0F) override {
    return inner_.text_field(id, text, width);
  }
  bool checkbox(std::string_view caption, bool& value) override {
    return noted(inner_.checkbox(caption, value), caption);
  }
  bool choice(std::string_view id, std::span<const std::string_view> options, std::size_t& chosen) override {
    const bool changed = inner_.choice(id, options, chosen);
    return noted(changed, changed && chosen < options.size() ? options[chosen] : id);
  }
  using ui::Painter::selectable;
  bool selectable(std::span<const std::string_view> texts, bool selected, std::span<const float> widths) override {
    return noted(inner_.selectable(texts, selected, widths), texts.empty() ? std::string_view() : texts.front());
  }
  void cell(std::string_view text, float width) override { inner_.cell(text, width); }
  void note(std::string_view text) override { inner_.note(text); }
  bool status_line(std::string_view text) override { return noted(inner_.status_line(text), "status line"); }
  bool hyperlink(std::string_view label, std::string_view url) override {
    return noted(inner_.hyperlink(label, url), label);
  }
  // The desktop too: nothing is opened, the terminals asked for are kept.
  void open_url(std::string_view url) override { opened.emplace_back(url); }
  void open_terminal(std::string_view id) override { terminals.emplace_back(id); }
  void copy_to_clipboard(std::string_view text) override { ImGui::SetClipboardText(std::string(text).c_str()); }
  bool shortcut(char key) override { return noted(inner_.shortcut(key), std::string("Ctrl+") + key); }

  std::vector<std::size_t> rows;
  // The log lines drawn, by index; the terminals asked for (none is opened).
  std::vector<std::size_t> lines;
  std::vector<std::string> terminals;
  std::vector<std::string> opened;
  std::vector<std::string> pressed;

 private:
  bool noted(bool is_pressed, std::string_view what) {
    if (is_pressed) {
      pressed.emplace_back(what);
    }
    return is_pressed;
  }

  ui::Painter& inner_;
};

// Modifiers held while a key is pressed.
struct KeyMods {
  bool ctrl = false;
  bool shift = false;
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
    pages::frame(*f.app, f.rooms, spy, spy, f.ui);
    ImGui::End();
    ImGui::Render();
    pressed.insert(pressed.end(), spy.pressed.begin(), spy.pressed.end());
    lines = spy.lines;
    return spy.rows;
  }

  // The log lines the last frame drew, by index.
  std::vector<std::size_t> lines;

  // What was pressed in the frames drawn, in order (RowSpy::pressed); the test may clear it.
  std::vector<std::string> pressed;

  // As the window sets it up: Tab, the arrow keys, Space and Enter drive the widgets.
  void navigate_with_keyboard() { ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard; }

  // Presses and releases `key` (an ImGuiKey, or the backend's code of a digit or letter: its
  // character) over two frames, then draws one more, where the new position shows.
  std::vector<std::size_t> press(test::AppFixture& f, int key, KeyMods mods = {}) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyCtrl = mods.ctrl;
    io.KeyShift = mods.shift;
    io.KeysDown[key] = true;
    frame(f);
    io.KeysDown[key] = false;
    io.KeyCtrl = false;
    io.KeyShift = false;
    frame(f);
    return frame(f);
  }

  // Types `text` as the backend hands over typed characters, in one frame.
  void type(test::AppFixture& f, const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame(f);
  }

  // Whether the last frame drew the keyboard focus's mark (Dear ImGui's navigation highlight).
  [[nodiscard]] static bool focus_marked() {
    const ImU32 mark = ImGui::GetColorU32(ImGuiCol_NavHighlight);
    const ImDrawData* data = ImGui::GetDrawData();
    for (int list = 0; data != nullptr && list < data->CmdListsCount; ++list) {
      for (const ImDrawVert& vertex : data->CmdLists[list]->VtxBuffer) {
        if (vertex.col == mark) {
          return true;
        }
      }
    }
    return false;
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

}  // namespace zarured::test
