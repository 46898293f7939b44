#pragma once

#include <deque>
#include <optional>

namespace zarured::ui {

// A mouse button going down or up, where the pointer was at that moment (window coordinates).
struct ButtonEvent {
  int button = 0;
  bool down = false;
  float x = 0.0F;
  float y = 0.0F;
  friend bool operator==(const ButtonEvent&, const ButtonEvent&) = default;
};

// Dear ImGui 1.86 reads the pointer's position and buttons once per frame, so a click whose press,
// release and a move away all come between two frames would land where the pointer went, or nowhere.
// The button events wait here and each frame sees the oldest one, at the place it happened; with none
// waiting, a frame sees the pointer as it is.
class PointerButtons {
 public:
  void add(const ButtonEvent& event) { waiting_.push_back(event); }
  [[nodiscard]] bool waiting() const { return !waiting_.empty(); }
  // The event the next frame sees, if one waits.
  std::optional<ButtonEvent> next_frame() {
    if (waiting_.empty()) {
      return std::nullopt;
    }
    const ButtonEvent event = waiting_.front();
    waiting_.pop_front();
    return event;
  }

 private:
  std::deque<ButtonEvent> waiting_;
};

}  // namespace zarured::ui
