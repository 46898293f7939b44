#include "ui/window.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "ui/imgui_painter.hpp"

namespace zarured::ui {

namespace {

// Dear ImGui 1.86 reads key and button state once per frame: a press and its
// release between two frames needs a further frame to be seen. A few frames
// after every wake-up cover that, then the loop sleeps again.
constexpr int frames_after_wake = 3;

// Frames are drawn at most once per display refresh: a pull posts a repaint request for every progress
// record, and those that come faster than the display shows merge into the next frame. 60 Hz when the
// monitor does not tell.
std::chrono::steady_clock::duration refresh_interval() {
  constexpr int fallback_hz = 60;
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  const int hz = mode != nullptr && mode->refreshRate > 0 ? mode->refreshRate : fallback_hz;
  return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1)) / hz;
}

constexpr float body_font_size = 16.0F;
constexpr float heading_font_size = 24.0F;

std::mutex glfw_error_mutex;
std::string glfw_error;  // guarded by glfw_error_mutex

void on_glfw_error(int /*code*/, const char* description) {
  std::lock_guard lock(glfw_error_mutex);
  glfw_error = description != nullptr ? description : "unknown GLFW error";
}

std::string last_glfw_error(const char* fallback) {
  std::lock_guard lock(glfw_error_mutex);
  return glfw_error.empty() ? std::string(fallback) : glfw_error;
}

// The repaint handle jobs hold. It may outlive the window: after close() a
// request does nothing.
class GlfwContext final : public Context {
 public:
  void request_repaint() override {
    std::lock_guard lock(mutex_);
    if (open_) {
      glfwPostEmptyEvent();
    }
  }
  void request_repaint_after(std::chrono::steady_clock::duration delay) override {
    const auto at = std::chrono::steady_clock::now() + delay;
    std::lock_guard lock(mutex_);
    if (!wake_at_ || at < *wake_at_) {
      wake_at_ = at;
    }
  }
  // The time by which a frame was asked for, if one was; taken by the loop before it sleeps.
  std::optional<std::chrono::steady_clock::time_point> take_wake() {
    std::lock_guard lock(mutex_);
    return std::exchange(wake_at_, std::nullopt);
  }
  void close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }

 private:
  std::mutex mutex_;
  bool open_ = true;
  std::optional<std::chrono::steady_clock::time_point> wake_at_;
};

// Holds back the release of a key pressed since the last frame, so that the
// frame sees the key down at least once.
struct KeyReleases {
  std::set<int> pressed_this_frame;
  std::vector<int> held_back;  // key codes whose release waits for the next frame
  std::vector<int> held_back_scancodes;
  std::vector<int> held_back_mods;
};

KeyReleases* key_releases(GLFWwindow* window) { return static_cast<KeyReleases*>(glfwGetWindowUserPointer(window)); }

void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
  KeyReleases* keys = key_releases(window);
  // Every release waits, in order, while a key pressed since the last frame is held back or
  // unseen: Ctrl let go right after Ctrl+2 (or before the 2, as xdotool does) is still down in
  // the frame that sees the 2.
  if (action == GLFW_RELEASE && !keys->pressed_this_frame.empty()) {
    keys->held_back.push_back(key);
    keys->held_back_scancodes.push_back(scancode);
    keys->held_back_mods.push_back(mods);
    return;
  }
  if (action == GLFW_PRESS) {
    keys->pressed_this_frame.insert(key);
  }
  ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
}

void release_held_keys(GLFWwindow* window, KeyReleases& keys) {
  keys.pressed_this_frame.clear();
  for (std::size_t i = 0; i < keys.held_back.size(); ++i) {
    ImGui_ImplGlfw_KeyCallback(window, keys.held_back[i], keys.held_back_scancodes[i], GLFW_RELEASE,
                               keys.held_back_mods[i]);
  }
  keys.held_back.clear();
  keys.held_back_scancodes.clear();
  keys.held_back_mods.clear();
}

// The largest monitor's size, so the first window never exceeds it.
void clamp_to_largest_monitor(int& width, int& height) {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  int max_width = 0;
  int max_height = 0;
  for (int i = 0; i < count; ++i) {
    if (const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]); mode != nullptr) {
      if (mode->width * mode->height > max_width * max_height) {
        max_width = mode->width;
        max_height = mode->height;
      }
    }
  }
  if (max_width > 0 && max_height > 0) {
    width = std::min(width, max_width);
    height = std::min(height, max_height);
  }
}

ImFont* load_fonts(ImGuiIO& io) {
  for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "C:\\Windows\\Fonts\\segoeui.ttf"}) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      io.Fonts->AddFontFromFileTTF(path, body_font_size);
      return io.Fonts->AddFontFromFileTTF(path, heading_font_size);
    }
  }
  io.Fonts->AddFontDefault();
  ImFontConfig heading;
  heading.SizePixels = 26.0F;
  return io.Fonts->AddFontDefault(&heading);
}

class Glfw {
 public:
  Glfw() : ok_(glfwInit() == GLFW_TRUE) {}
  Glfw(const Glfw&) = delete;
  Glfw& operator=(const Glfw&) = delete;
  ~Glfw() {
    if (ok_) {
      glfwTerminate();
    }
  }
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  bool ok_;
};

}  // namespace

std::optional<std::string> run_native(const std::string& title, const WindowOptions& options,
                                      const AppCreator& create) {
  glfwSetErrorCallback(on_glfw_error);
  Glfw glfw;
  if (!glfw.ok()) {
    return last_glfw_error("cannot initialise GLFW");
  }

  int width = options.width;
  int height = options.height;
  clamp_to_largest_monitor(width, height);

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, title.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, title.c_str());
  GLFWwindow* window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
  if (window == nullptr) {
    return last_glfw_error("cannot create the window");
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  KeyReleases keys;
  glfwSetWindowUserPointer(window, &keys);

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Nothing is remembered between runs.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // Tab, the arrow keys, Space and Enter drive the widgets; the focused one is marked.
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui::StyleColorsDark();
  ImFont* heading_font = load_fonts(io);
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  glfwSetKeyCallback(window, on_key);
  ImGui_ImplOpenGL3_Init("#version 330");

  auto context = std::make_shared<GlfwContext>();
  std::unique_ptr<App> app = create(context);

  int frames_left = 0;
  const auto frame_interval = refresh_interval();
  auto last_frame = std::chrono::steady_clock::time_point();
  while (glfwWindowShouldClose(window) == GLFW_FALSE) {
    if (frames_left == 0) {
      // Asleep until an event, or until the time a frame asked to be woken at.
      if (const auto wake = context->take_wake()) {
        if (const auto now = std::chrono::steady_clock::now(); *wake > now) {
          glfwWaitEventsTimeout(std::chrono::duration<double>(*wake - now).count());
        } else {
          glfwPollEvents();
        }
      } else {
        glfwWaitEvents();
      }
      frames_left = frames_after_wake;
    } else {
      glfwPollEvents();
    }
    // Wait out the rest of the refresh, still taking events: wake-ups in between cost no frame of their own.
    for (auto now = std::chrono::steady_clock::now();
         now < last_frame + frame_interval && glfwWindowShouldClose(window) == GLFW_FALSE;
         now = std::chrono::steady_clock::now()) {
      glfwWaitEventsTimeout(std::chrono::duration<double>(last_frame + frame_interval - now).count());
    }
    last_frame = std::chrono::steady_clock::now();
    --frames_left;

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();

    ImGui::SetNextWindowPos(ImVec2(0.0F, 0.0F));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0F, 0.0F));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0F);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0F);
    ImGui::Begin("##root", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleVar(3);
    ImGuiPainter painter(heading_font);
    app->update(painter, context);
    ImGui::End();

    ImGui::Render();
    int fb_width = 0;
    int fb_height = 0;
    glfwGetFramebufferSize(window, &fb_width, &fb_height);
    glViewport(0, 0, fb_width, fb_height);
    glClearColor(0.1F, 0.1F, 0.1F, 1.0F);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);

    if (!keys.held_back.empty()) {
      frames_left = std::max(frames_left, 1);
    }
    release_held_keys(window, keys);
  }

  // Destroying the application closes the channel's receiving end.
  app.reset();
  context->close();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  return std::nullopt;
}

}  // namespace zarured::ui
