#pragma once

#include <cstdint>
#include <limits>

namespace zarured::wire {

// a + b, held at the type's bounds instead of overflowing: sizes and counts that peers send are
// summed with it.
[[nodiscard]] constexpr std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept {
  constexpr auto max = std::numeric_limits<std::int64_t>::max();
  constexpr auto min = std::numeric_limits<std::int64_t>::min();
  if (b > 0 && a > max - b) {
    return max;
  }
  if (b < 0 && a < min - b) {
    return min;
  }
  return a + b;
}

}  // namespace zarured::wire
