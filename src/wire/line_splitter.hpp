#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zarured::wire {

// Cuts a body that arrives in pieces into lines separated by "\n", none longer than a
// limit: what the daemon's streamed answers (a pull, the event stream) are made of.
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t line_limit) : line_limit_(line_limit) {}

  // Hands `on_line` every line that `bytes` completes, in order, while it returns true.
  // Returns false, and takes nothing more from then on, once a line is seen to be longer
  // than the limit (before its end has arrived).
  template <class OnLine>
  [[nodiscard]] bool feed(std::string_view bytes, OnLine&& on_line) {
    while (!too_long_) {
      const auto end = bytes.find('\n');
      // The line so far, this piece's part included, must stay within the limit.
      const std::size_t part = end == std::string_view::npos ? bytes.size() : end;
      if (part > line_limit_ - partial_.size()) {
        too_long_ = true;
        partial_.clear();
        partial_.shrink_to_fit();
        return false;
      }
      if (end == std::string_view::npos) {
        partial_.append(bytes);
        return true;
      }
      bool go_on = false;
      if (partial_.empty()) {
        // The usual case: the whole line is in this piece, no copy needed.
        go_on = on_line(bytes.substr(0, end));
      } else {
        partial_.append(bytes.substr(0, end));
        go_on = on_line(std::string_view(partial_));
        partial_.clear();
      }
      if (!go_on) {
        return true;
      }
      bytes.remove_prefix(end + 1);
    }
    return false;
  }

  // The body has ended: a last line without its "\n" goes to `on_line`.
  template <class OnLine>
  void finish(OnLine&& on_line) {
    if (!too_long_ && !partial_.empty()) {
      on_line(std::string_view(partial_));
    }
    partial_.clear();
  }

  [[nodiscard]] std::size_t line_limit() const noexcept { return line_limit_; }

 private:
  std::size_t line_limit_;
  std::string partial_;
  bool too_long_ = false;
};

}  // namespace zarured::wire
