#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "wire/log_line.hpp"

namespace zarured::app {

// The lines of one container's log that the window keeps: the newest, within a bound of lines
// and one of bytes (wire::memory_bytes, what they take of memory). Past either, the oldest go,
// and a notice line comes first that says how many went: "1,234 earlier lines dropped".
// Appending a batch costs in proportion to the batch; memory stays within the bound plus a
// constant, whatever comes.
class LogStore {
 public:
  // Lines kept: a hundred "Earlier" steps of a thousand lines, far more than anyone scrolls.
  static constexpr std::size_t default_max_lines = 100'000;
  // Bytes kept: 100,000 lines of some 200 characters; a few MiB more than the window without.
  static constexpr std::size_t default_max_bytes = 32 * 1024 * 1024;

  explicit LogStore(std::size_t max_lines = default_max_lines, std::size_t max_bytes = default_max_bytes);

  // Adds the lines at the end, in order, taking them from `batch`; drops the oldest past a bound.
  void append(std::vector<wire::LogLine>&& batch);
  // Forgets every line and what was dropped (another container, or a larger tail).
  void clear();

  // Lines shown: the notice, when lines were dropped, then the lines kept.
  [[nodiscard]] std::size_t size() const noexcept { return lines_.size() + (notice_ ? 1 : 0); }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  // Line `i` of those shown, 0 <= i < size().
  [[nodiscard]] const wire::LogLine& operator[](std::size_t i) const;

  // Lines dropped since the last clear().
  [[nodiscard]] std::uint64_t dropped() const noexcept { return dropped_; }
  // What the lines kept take (the notice not counted).
  [[nodiscard]] std::size_t bytes() const noexcept { return bytes_; }
  [[nodiscard]] std::size_t max_lines() const noexcept { return max_lines_; }
  [[nodiscard]] std::size_t max_bytes() const noexcept { return max_bytes_; }

 private:
  void drop_front();

  std::size_t max_lines_;
  std::size_t max_bytes_;
  std::deque<wire::LogLine> lines_;
  std::size_t bytes_ = 0;
  std::uint64_t dropped_ = 0;
  std::optional<wire::LogLine> notice_;
};

// The notice line's text for `count` dropped lines: "1 earlier line dropped", "1,234 earlier
// lines dropped".
[[nodiscard]] std::string dropped_notice(std::uint64_t count);

}  // namespace zarured::app
