#include "wire/log_line.hpp"

#include <algorithm>

namespace zarured::wire {

namespace {

// A heap block of `n` bytes as malloc takes it: with its size word, in steps of 16, 32 at least.
std::size_t heap_block(std::size_t n) noexcept { return n == 0 ? 0 : std::max<std::size_t>(32, (n + 8 + 15) / 16 * 16); }

// Texts this short live inside the string itself.
constexpr std::size_t inline_text = 15;

}  // namespace

std::size_t memory_bytes(const LogLine& line) noexcept {
  const std::size_t text = line.text.capacity() > inline_text ? heap_block(line.text.capacity() + 1) : 0;
  return sizeof(LogLine) + text + heap_block(line.spans.capacity() * sizeof(LogSpan));
}

std::uint32_t palette_rgb(std::uint8_t index) noexcept {
  static constexpr std::uint32_t ansi[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                             0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                             0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
  if (index < 16) {
    return ansi[index];
  }
  if (index < 232) {
    // The 6x6x6 cube.
    static constexpr std::uint32_t level[6] = {0x00, 0x5f, 0x87, 0xaf, 0xd7, 0xff};
    const unsigned n = index - 16U;
    return level[n / 36] << 16U | level[n / 6 % 6] << 8U | level[n % 6];
  }
  const std::uint32_t grey = 8U + 10U * (index - 232U);
  return grey << 16U | grey << 8U | grey;
}

}  // namespace zarured::wire
