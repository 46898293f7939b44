#pragma once

#include <string>
#include <string_view>

#include <unistd.h>

namespace zarured::guard {

// Writes "zarured-guard: TEXT" and a line feed to standard error in one write, beside
// dockerd's own log lines.
inline void say(std::string_view text) noexcept {
  try {
    std::string line = "zarured-guard: ";
    line += text;
    line += '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
  } catch (...) {
    // No memory for one line: it is dropped.
  }
}

}  // namespace zarured::guard
