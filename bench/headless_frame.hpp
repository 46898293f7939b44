#pragma once

// The program's frame without a window: a Dear ImGui context with the window's fonts (font atlas
// built), a 640 by 480 display, and NewFrame ... Render with no graphics backend. The root region is
// opened as src/ui/window.cpp opens it, so pages::frame draws exactly what the window draws.

#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>

#include <imgui.h>

#include "app/zarured_app.hpp"
#include "pages/frame.hpp"
#include "pages/instances_page.hpp"
#include "ui/context.hpp"
#include "ui/imgui_painter.hpp"

namespace zarured::bench {

// A repaint handle that only counts requests.
class CountingContext final : public ui::Context {
 public:
  void request_repaint() override { ++repaints; }
  void request_repaint_after(std::chrono::steady_clock::duration /*delay*/) override {}
  int repaints = 0;
};

class HeadlessFrame {
 public:
  HeadlessFrame() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = ImVec2(640.0F, 480.0F);
    io.DeltaTime = 1.0F / 60.0F;
    for (int key = 0; key < ImGuiKey_COUNT; ++key) {
      io.KeyMap[key] = key;
    }
    ImGui::StyleColorsDark();
    heading_font_ = load_fonts(io);
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  HeadlessFrame(const HeadlessFrame&) = delete;
  HeadlessFrame& operator=(const HeadlessFrame&) = delete;
  ~HeadlessFrame() { ImGui::DestroyContext(); }

  // One frame of the application, as the window draws it.
  void frame(app::ZaruredApp& app, const ui::ContextRef& ui) {
    ImGui::NewFrame();
    ui::begin_root_window();
    ui::ImGuiPainter painter(heading_font_);
    pages::frame(app, rooms_, painter, desktop_, ui);
    ImGui::End();
    ImGui::Render();
  }

  // Input for the next frame.
  static void pointer(float x, float y, bool down = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    io.MouseDown[0] = down;
  }
  static void key(ImGuiKey key, bool down) { ImGui::GetIO().KeysDown[key] = down; }

  // The pages the frames draw, with their state.
  [[nodiscard]] pages::Rooms& rooms() { return rooms_; }
  [[nodiscard]] pages::InstancesPage& instances() { return rooms_.get<pages::InstancesPage>(app::Page::Instances); }

 private:
  // A desktop that does nothing: a benchmark opens no browser.
  class QuietDesktop final : public ui::Desktop {
   public:
    void open_url(std::string_view /*url*/) override {}
    void open_terminal(std::string_view /*id*/) override {}
    void copy_to_clipboard(std::string_view /*text*/) override {}
  };

  pages::Rooms rooms_;
  QuietDesktop desktop_;
  // As the window loads them: DejaVu Sans at 16 and 24 pixels, else Dear ImGui's own font.
  static ImFont* load_fonts(ImGuiIO& io) {
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      io.Fonts->AddFontFromFileTTF(path, 16.0F);
      return io.Fonts->AddFontFromFileTTF(path, 24.0F);
    }
    io.Fonts->AddFontDefault();
    ImFontConfig heading;
    heading.SizePixels = 26.0F;
    return io.Fonts->AddFontDefault(&heading);
  }

  ImFont* heading_font_ = nullptr;
};

}  // namespace zarured::bench
