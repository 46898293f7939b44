// A container's resource use in one answer (one-shot stats) and its processes: whatever the daemon
// sends reads as figures or as a failure, never as a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "wire/container_usage.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zarured::wire;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Decoded<UsageSample> sample = decode_usage_sample(text);
  if (const auto* read = std::get_if<UsageSample>(&sample)) {
    // Sums of what was read: never negative from counters that are not.
    if (read->net_received < 0 && text.find('-') == std::string_view::npos) {
      std::abort();
    }
  } else if (std::get<DecodeFailure>(sample).message.empty()) {
    std::abort();
  }
  const Decoded<ContainerTop> top = decode_container_top(text);
  if (const auto* failure = std::get_if<DecodeFailure>(&top); failure != nullptr && failure->message.empty()) {
    std::abort();
  }
  return 0;
}
