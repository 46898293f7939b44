#pragma once

#include <set>
#include <utility>
#include <vector>

namespace zarured::ui {

// One key event as the window gets it, action aside.
struct KeyEvent {
  int key = 0;
  int scancode = 0;
  int mods = 0;
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// Dear ImGui 1.86 reads the keys' state once per frame, so a key pressed and let go between two frames
// would never be seen down. Once a key went down since the last frame, every release waits for the next
// frame, in order: that frame sees the keys as they were at the press (Ctrl let go just after A still
// counts for Ctrl+A).
class KeyReleases {
 public:
  // A press always goes on at once.
  void press(const KeyEvent& event) { pressed_.insert(event.key); }
  // Whether the release now goes on; if not, it is kept for after the frame.
  bool release(const KeyEvent& event) {
    if (pressed_.empty()) {
      return true;
    }
    held_back_.push_back(event);
    return false;
  }
  [[nodiscard]] bool holding() const { return !held_back_.empty(); }
  // After a frame: the releases kept, in the order they came; the next frame starts afresh.
  std::vector<KeyEvent> end_frame() {
    pressed_.clear();
    return std::exchange(held_back_, {});
  }

 private:
  std::set<int> pressed_;  // keys that went down since the last frame
  std::vector<KeyEvent> held_back_;
};

}  // namespace zarured::ui
