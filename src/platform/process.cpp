/*
 * Moves and releases the handle to a child; a moved-from Child is left empty, with pid 0.
 */
#include "platform/process.hpp"

#include <utility>

namespace zarured::platform {

Child::Child(Child&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), native_(std::exchange(other.native_, Native{})) {}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    // Without this, the handles held so far would be overwritten unclosed.
    release();
    pid_ = std::exchange(other.pid_, 0);
    native_ = std::exchange(other.native_, Native{});
  }
  return *this;
}

Child::~Child() { release(); }

void Child::release() noexcept {
  close_native();
  native_ = Native{};
  pid_ = 0;
}

}  // namespace zarured::platform
