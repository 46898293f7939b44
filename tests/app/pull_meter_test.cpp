/*
 * Checks the text for byte counts and the meter that derives a download speed from progress pairs.
 * Time is passed into each call instead of being read from a clock, so the tests simulate many
 * seconds without waiting and get the same result on each run.
 */
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "app/texts.hpp"
#include "app/pull_meter.hpp"

namespace zarured::app {
namespace {

using namespace std::chrono_literals;

TEST(PullMeter, DecimalBytesAsTheDaemonCountsThem) {
  const struct {
    std::int64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0 B"},
      {999, "999 B"},
      {1000, "1.0 kB"},
      {1500, "1.5 kB"},
      {999'949, "999.9 kB"},
      {999'950, "1.0 MB"},  // not "1000.0 kB"
      {143'200'000, "143.2 MB"},
      {412'000'000, "412.0 MB"},
      {1'000'000'000, "1.0 GB"},
      {2'500'000'000'000, "2.5 TB"},
      {std::numeric_limits<std::int64_t>::max(), "9.2 EB"},
      {-1, "0 B"},
      {std::numeric_limits<std::int64_t>::min(), "0 B"},
  };
  // Negative counts read as "0 B", down to the type's minimum, which has no positive counterpart
  // to negate into.
  for (const auto& c : cases) {
    EXPECT_EQ(decimal_bytes(c.bytes), c.text) << c.bytes;
  }
}

TEST(PullMeter, TheSpeedIsThatOfTheLastWindowUpToNow) {
  const TimePoint t0{};
  PullMeter meter;
  EXPECT_FALSE(meter.bytes_per_second(t0));
  // 10,000 pairs a second, 100 bytes each: 1 MB/s for 8 s, then nothing more.
  std::int64_t current = 0;
  // This makes 80,000 pairs of 100 bytes, 8,000,000 in all, with the last one 100 µs before `end`.
  for (auto at = t0; at < t0 + 8s; at += 100us) {
    current += 100;
    meter.add(at, DownloadProgress{current, 10'000'000'000});
  }
  const auto end = t0 + 8s;
  ASSERT_TRUE(meter.bytes_per_second(end));
  EXPECT_NEAR(*meter.bytes_per_second(end), 1'000'000.0, 1'000.0);
  // Silence lowers it: 2.5 s later, half of the last 5 s brought nothing.
  EXPECT_NEAR(*meter.bytes_per_second(end + 2500ms), 500'000.0, 60'000.0);
  // Stalling is judged by the time since the last pair: about 9 s of silence is still accepted,
  // about 10 s is not.
  EXPECT_FALSE(meter.stalled(end + 9s));
  EXPECT_TRUE(meter.stalled(end + 10s));
}

TEST(PullMeter, NoSpeedBeforeASecondAndAFreshStartWhenTheCountGoesBack) {
  const TimePoint t0{};
  PullMeter meter;
  meter.add(t0, DownloadProgress{500, 1000});
  EXPECT_FALSE(meter.bytes_per_second(t0 + 999ms));
  ASSERT_TRUE(meter.bytes_per_second(t0 + 1s));
  // One pair is enough after a second: nothing was added to its 500 bytes, so the speed is a real
  // 0 and not an absent value.
  EXPECT_EQ(*meter.bytes_per_second(t0 + 1s), 0.0);
  // Another pull's pair: fewer bytes. The speed is that pull's alone, never below 0.
  meter.add(t0 + 2s, DownloadProgress{100, 9000});
  EXPECT_FALSE(meter.bytes_per_second(t0 + 2s));
  meter.add(t0 + 3s, DownloadProgress{300, 9000});
  // Counting starts at the new pull's first pair and runs up to now: (300 - 100) bytes over the 2
  // s from t0 + 2s to t0 + 4s.
  EXPECT_EQ(*meter.bytes_per_second(t0 + 4s), 100.0);
  meter.clear();
  EXPECT_FALSE(meter.bytes_per_second(t0 + 4s));
  // A cleared meter has no last pair to measure silence from, so it does not count as stalled
  // however late it is asked.
  EXPECT_FALSE(meter.stalled(t0 + 100s));
}

}  // namespace
}  // namespace zarured::app
