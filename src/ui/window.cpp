#include "ui/window.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "ui/imgui_painter.hpp"
#include "ui/key_releases.hpp"
#include "ui/pointer_buttons.hpp"
#include "ui/points.hpp"
#include "ui/widget_map.hpp"

namespace zarured::ui {

// DejaVu Sans, the window's one font, compiled into the program (cmake/embed-file.cmake).
extern const unsigned char dejavu_sans_ttf[];
extern const std::size_t dejavu_sans_ttf_size;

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

// What the window's callbacks share with the loop (the window's user pointer).
struct WindowState {
  KeyReleases keys;
  PointerButtons buttons;
  // Where the pointer was at the last move event taken (GLFW's own query gives where it is now).
  std::optional<ImVec2> pointer;
  // The monitor's content scale, when it changed since the fonts were made (the
  // window moved to a monitor of another scale): the next frame remakes them.
  float new_scale = 0.0F;
};

WindowState* window_state(GLFWwindow* window) { return static_cast<WindowState*>(glfwGetWindowUserPointer(window)); }

void on_key(GLFWwindow* window, int key, int scancode, int action, int mods) {
  KeyReleases& keys = window_state(window)->keys;
  const KeyEvent event{.key = key, .scancode = scancode, .mods = mods};
  if (action == GLFW_PRESS) {
    keys.press(event);
  } else if (action == GLFW_RELEASE && !keys.release(event)) {
    return;
  }
  ImGui_ImplGlfw_KeyCallback(window, key, scancode, action, mods);
}

void release_held_keys(GLFWwindow* window, KeyReleases& keys) {
  for (const KeyEvent& held : keys.end_frame()) {
    ImGui_ImplGlfw_KeyCallback(window, held.key, held.scancode, GLFW_RELEASE, held.mods);
  }
}

void on_pointer_move(GLFWwindow* window, double x, double y) {
  window_state(window)->pointer = ImVec2(static_cast<float>(x), static_cast<float>(y));
}

void on_mouse_button(GLFWwindow* window, int button, int action, int mods) {
  WindowState& state = *window_state(window);
  if (!state.pointer) {
    double x = 0.0;
    double y = 0.0;
    glfwGetCursorPos(window, &x, &y);
    state.pointer = ImVec2(static_cast<float>(x), static_cast<float>(y));
  }
  state.buttons.add(ButtonEvent{.button = button, .down = action == GLFW_PRESS, .x = state.pointer->x, .y = state.pointer->y});
  ImGui_ImplGlfw_MouseButtonCallback(window, button, action, mods);
}

// After the backend read the pointer: the oldest waiting button event instead, where it happened.
void show_waiting_button(ImGuiIO& io, PointerButtons& buttons) {
  if (const auto event = buttons.next_frame(); event && event->button >= 0 && event->button < ImGuiMouseButton_COUNT) {
    io.MouseDown[event->button] = event->down;
    io.MousePos = ImVec2(event->x, event->y);
  }
}

void on_content_scale(GLFWwindow* window, float x_scale, float /*y_scale*/) {
  window_state(window)->new_scale = x_scale;
}

// The largest monitor's size in points, so that the first window never exceeds it.
void clamp_to_largest_monitor(int& width, int& height) {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  int max_pixels = 0;
  float max_width = 0.0F;
  float max_height = 0.0F;
  for (int i = 0; i < count; ++i) {
    const GLFWvidmode* mode = glfwGetVideoMode(monitors[i]);
    if (mode != nullptr && mode->width * mode->height > max_pixels) {
      float x_scale = 1.0F;
      float y_scale = 1.0F;
      glfwGetMonitorContentScale(monitors[i], &x_scale, &y_scale);
      max_pixels = mode->width * mode->height;
      max_width = static_cast<float>(mode->width) / std::max(x_scale, 0.01F);
      max_height = static_cast<float>(mode->height) / std::max(y_scale, 0.01F);
    }
  }
  if (max_pixels > 0) {
    width = std::min(width, static_cast<int>(max_width));
    height = std::min(height, static_cast<int>(max_height));
  }
}

// Pixels per point of the window: the content scale of its monitor.
float content_scale(GLFWwindow* window) {
  float x_scale = 1.0F;
  float y_scale = 1.0F;
  glfwGetWindowContentScale(window, &x_scale, &y_scale);
  return x_scale > 0.0F ? x_scale : 1.0F;
}

ImFont* add_font(ImGuiIO& io, float points, float scale) {
  ImFontConfig config;
  // The bytes are the program's own: the atlas must not free them.
  config.FontDataOwnedByAtlas = false;
  // Dear ImGui only reads them.
  return io.Fonts->AddFontFromMemoryTTF(const_cast<unsigned char*>(dejavu_sans_ttf),
                                        static_cast<int>(dejavu_sans_ttf_size), points * scale, &config);
}

// Fonts rastered at their size in pixels (not stretched: crisp text) and the
// style's sizes, for `scale` pixels per point. Between frames only. Returns the heading font.
ImFont* set_scale(ImGuiIO& io, float scale) {
  io.Fonts->Clear();
  // The first font is the default one: body text.
  add_font(io, body_text_points, scale);
  ImFont* heading = add_font(io, heading_text_points, scale);
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  style.ScaleAllSizes(scale);
  ImGui::GetStyle() = style;
  return heading;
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

// A window of `options`' size in points (at most the largest monitor's), with its OpenGL 3.3
// context current; null when GLFW cannot make it.
GLFWwindow* create_window(const std::string& title, const WindowOptions& options) {
  int width = options.width;
  int height = options.height;
  clamp_to_largest_monitor(width, height);

  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  // The size is in points: GLFW multiplies it by the monitor's content scale, and
  // follows the window to a monitor of another scale.
  glfwWindowHint(GLFW_SCALE_TO_MONITOR, GLFW_TRUE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, title.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, title.c_str());
  GLFWwindow* window = glfwCreateWindow(width, height, title.c_str(), nullptr, nullptr);
  if (window == nullptr) {
    return nullptr;
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  return window;
}

// Dear ImGui on `window`, whose user pointer is `state`: the backends, the window's callbacks, the
// keyboard's navigation and the fonts for the window's scale. Returns the heading font.
ImFont* start_imgui(GLFWwindow* window, WindowState& state) {
  glfwSetWindowUserPointer(window, &state);
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Nothing is remembered between runs.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // Tab, the arrow keys, Space and Enter drive the widgets; the focused one is marked.
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImFont* heading_font = set_scale(io, content_scale(window));
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  // After the backend's own: these hand the events on to it.
  glfwSetKeyCallback(window, on_key);
  glfwSetMouseButtonCallback(window, on_mouse_button);
  glfwSetCursorPosCallback(window, on_pointer_move);
  glfwSetWindowContentScaleCallback(window, on_content_scale);
  ImGui_ImplOpenGL3_Init("#version 330");
  return heading_font;
}

void stop_imgui() {
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
}

// When the loop draws: a few frames after every wake-up, then asleep until the next event or
// requested time; and never more than one frame per display refresh.
class FramePacing {
 public:
  explicit FramePacing(std::chrono::steady_clock::duration interval) : interval_(interval) {}

  // Returns once the next frame is due, with the events that came before it taken.
  void wait(GLFWwindow* window, GlfwContext& context) {
    if (frames_left_ == 0) {
      sleep(context);
      frames_left_ = frames_after_wake;
    } else {
      glfwPollEvents();
    }
    // Wait out the rest of the refresh, still taking events: wake-ups in between cost no frame of their own.
    for (auto now = std::chrono::steady_clock::now();
         now < last_frame_ + interval_ && glfwWindowShouldClose(window) == GLFW_FALSE;
         now = std::chrono::steady_clock::now()) {
      glfwWaitEventsTimeout(std::chrono::duration<double>(last_frame_ + interval_ - now).count());
    }
    last_frame_ = std::chrono::steady_clock::now();
    --frames_left_;
  }

  // The frame just drawn has not seen all of the input: one more comes at least.
  void owe_frame() { frames_left_ = std::max(frames_left_, 1); }

 private:
  // Asleep until an event, or until the time a frame asked to be woken at.
  static void sleep(GlfwContext& context) {
    const auto wake = context.take_wake();
    if (!wake) {
      glfwWaitEvents();
    } else if (const auto now = std::chrono::steady_clock::now(); *wake > now) {
      glfwWaitEventsTimeout(std::chrono::duration<double>(*wake - now).count());
    } else {
      glfwPollEvents();
    }
  }

  std::chrono::steady_clock::duration interval_;
  std::chrono::steady_clock::time_point last_frame_;
  int frames_left_ = 0;
};

// The fonts and sizes remade when the window moved to a monitor of another scale. Between frames only.
void follow_scale(ImGuiIO& io, WindowState& state, ImFont*& heading_font) {
  if (state.new_scale <= 0.0F) {
    return;
  }
  heading_font = set_scale(io, state.new_scale);
  state.new_scale = 0.0F;
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

// The desktop as the window reaches it: the clipboard through the toolkit (GLFW's), the browser and
// a terminal through what the options name.
class ShellDesktop final : public Desktop {
 public:
  explicit ShellDesktop(const WindowOptions& options) : options_(options) {}

  void open_url(std::string_view url) override {
    if (options_.open_url) {
      options_.open_url(url);
    }
  }
  void open_terminal(std::string_view id) override {
    if (options_.open_terminal) {
      options_.open_terminal(id);
    }
  }
  void copy_to_clipboard(std::string_view text) override { ImGui::SetClipboardText(std::string(text).c_str()); }

 private:
  const WindowOptions& options_;
};

// One frame of `app`, drawn and shown; then the map of its widgets written, if one is kept.
void draw_frame(GLFWwindow* window, WindowState& state, ImFont* heading_font, App& app, Desktop& desktop,
                const ContextRef& context, WidgetMap* map) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  show_waiting_button(ImGui::GetIO(), state.buttons);
  ImGui::NewFrame();

  begin_root_window();
  ImGuiPainter painter(heading_font);
  // Minimised or hidden, the window still takes its messages, but samples nothing for what none sees.
  painter.set_window_shown(glfwGetWindowAttrib(window, GLFW_ICONIFIED) == GLFW_FALSE &&
                           glfwGetWindowAttrib(window, GLFW_VISIBLE) == GLFW_TRUE);
  app.update(painter, desktop, context);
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
  // After the swap: a reader of the map finds these widgets on the screen.
  if (map != nullptr) {
    map->end_frame();
  }
}

}  // namespace

std::optional<std::string> run_native(const std::string& title, const WindowOptions& options,
                                      const AppCreator& create) {
  glfwSetErrorCallback(on_glfw_error);
  Glfw glfw;
  if (!glfw.ok()) {
    return last_glfw_error("cannot initialise GLFW");
  }
  GLFWwindow* window = create_window(title, options);
  if (window == nullptr) {
    return last_glfw_error("cannot create the window");
  }
  WindowState state;
  ImFont* heading_font = start_imgui(window, state);
  const std::unique_ptr<WidgetMap> widget_map = widget_map_from_environment();
  set_imgui_widget_map(widget_map.get());
  auto context = std::make_shared<GlfwContext>();
  std::unique_ptr<App> app = create(context);
  ShellDesktop desktop(options);

  FramePacing pacing(refresh_interval());
  while (glfwWindowShouldClose(window) == GLFW_FALSE) {
    pacing.wait(window, *context);
    follow_scale(ImGui::GetIO(), state, heading_font);
    draw_frame(window, state, heading_font, *app, desktop, context, widget_map.get());
    // Releases held back and clicks still waiting are input this frame has not seen.
    if (state.keys.holding() || state.buttons.waiting()) {
      pacing.owe_frame();
    }
    release_held_keys(window, state.keys);
  }

  // Destroying the application closes the channel's receiving end.
  app.reset();
  context->close();
  set_imgui_widget_map(nullptr);
  stop_imgui();
  glfwDestroyWindow(window);
  return std::nullopt;
}

}  // namespace zarured::ui
