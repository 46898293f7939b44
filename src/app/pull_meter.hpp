#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "app/message.hpp"

namespace zarured::app {

using TimePoint = std::chrono::steady_clock::time_point;

// No pair for this long and the pull line says "stalled": the daemon reports a running
// download several times a second, and at least every few seconds while it waits.
inline constexpr std::chrono::seconds stall_after{10};
// The pull line's speed is the bytes of about this last stretch of time.
inline constexpr std::chrono::seconds speed_window{5};
// No speed is shown before the first pair is this old: one pair alone tells no speed.
inline constexpr std::chrono::seconds speed_min_span{1};
// While the bar is shown, the window draws at least this often, so that "stalled" and the
// speed show without input or new pairs.
inline constexpr std::chrono::seconds pull_line_wake{1};

// The pairs of the pull the bar shows, each with the time it was applied: what the pull
// line reads its speed and its stall from. Memory stays bounded however fast pairs come:
// one sample is kept per sample_spacing.
class PullMeter {
 public:
  static constexpr std::chrono::milliseconds sample_spacing{250};

  // A pair was applied at `at`. A pair whose current is below the last one's is another
  // pull's (or a new pull's): the meter starts afresh from it.
  void add(TimePoint at, const DownloadProgress& pair);
  // The bar is gone: the pull is forgotten.
  void clear();

  // Bytes per second from the newest sample at least speed_window before `now` (or the
  // oldest one kept) to the last pair, over the time up to `now`, so that the speed falls
  // while nothing comes. Nothing before speed_min_span has passed since that sample.
  [[nodiscard]] std::optional<double> bytes_per_second(TimePoint now) const;
  // A pair has come, and none for stall_after up to `now`.
  [[nodiscard]] bool stalled(TimePoint now) const;

 private:
  struct Sample {
    TimePoint at;
    std::int64_t current;
  };
  // The baseline of the window (older than speed_window) and the samples within it, oldest first.
  std::deque<Sample> samples_;
  std::optional<Sample> last_;
};

// The line below "Do Request" while the bar is shown: "143.2 MB of 412.0 MB · 12.3 MB/s ·
// 0:21 left"; the speed once it can be told, the time left while it is above 0 and bytes
// are left; "stalled" in place of both when no pair has come for stall_after.
[[nodiscard]] std::string pull_line(const DownloadProgress& pair, const PullMeter& meter, TimePoint now);

}  // namespace zarured::app
