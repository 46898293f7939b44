#pragma once

#include <cstdint>
#include <string>

namespace zarured::wire {

// A size limit in words: "64 MiB", "16 KiB", "100 bytes".
[[nodiscard]] inline std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kib = 1024;
  if (bytes >= kib * kib && bytes % (kib * kib) == 0) {
    return std::to_string(bytes / (kib * kib)) + " MiB";
  }
  if (bytes >= kib && bytes % kib == 0) {
    return std::to_string(bytes / kib) + " KiB";
  }
  return std::to_string(bytes) + " bytes";
}

}  // namespace zarured::wire
