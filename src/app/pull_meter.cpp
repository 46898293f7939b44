#include "app/pull_meter.hpp"

#include "app/texts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace zarured::app {

namespace {

// Between the parts of the pull line: a middle dot, which every font the window loads has.
constexpr std::string_view separator = " \u00B7 ";

// "0:42", "3:05", "1:02:03".
std::string clock_text(std::int64_t seconds) {
  const std::int64_t hours = seconds / 3600;
  const std::int64_t minutes = seconds / 60 % 60;
  const std::int64_t rest = seconds % 60;
  std::array<char, 48> text{};
  if (hours > 0) {
    std::snprintf(text.data(), text.size(), "%lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(rest));
  } else {
    std::snprintf(text.data(), text.size(), "%lld:%02lld", static_cast<long long>(minutes),
                  static_cast<long long>(rest));
  }
  return text.data();
}

}  // namespace

void PullMeter::add(TimePoint at, const DownloadProgress& pair) {
  if (last_ && pair.current < last_->current) {
    clear();
  }
  last_ = Sample{at, pair.current};
  if (samples_.empty() || at - samples_.back().at >= sample_spacing) {
    samples_.push_back(*last_);
  }
  // One sample older than the window stays as its baseline; those before it are no longer needed.
  while (samples_.size() >= 2 && samples_[1].at <= at - speed_window) {
    samples_.pop_front();
  }
}

void PullMeter::clear() {
  samples_.clear();
  last_.reset();
}

std::optional<double> PullMeter::bytes_per_second(TimePoint now) const {
  if (!last_ || samples_.empty()) {
    return std::nullopt;
  }
  const Sample* base = &samples_.front();
  for (const Sample& sample : samples_) {
    if (sample.at > now - speed_window) {
      break;
    }
    base = &sample;
  }
  const auto span = now - base->at;
  if (span < speed_min_span) {
    return std::nullopt;
  }
  return static_cast<double>(last_->current - base->current) / std::chrono::duration<double>(span).count();
}

bool PullMeter::stalled(TimePoint now) const { return last_ && now - last_->at >= stall_after; }

std::string pull_line(const DownloadProgress& pair, const PullMeter& meter, TimePoint now) {
  std::string line = decimal_bytes(pair.current) + " of " + decimal_bytes(pair.total);
  if (meter.stalled(now)) {
    line += separator;
    line += "stalled";
    return line;
  }
  const auto speed = meter.bytes_per_second(now);
  if (!speed) {
    return line;
  }
  // Counts come from outside: a speed beyond any count is shown as the largest count.
  constexpr double largest = 9.0e18;
  line += separator;
  line += decimal_bytes(static_cast<std::int64_t>(std::llround(std::clamp(*speed, 0.0, largest)))) + "/s";
  const double left = static_cast<double>(std::max<std::int64_t>(pair.total, 0)) -
                      static_cast<double>(std::max<std::int64_t>(pair.current, 0));
  if (*speed > 0.0 && left > 0.0) {
    // Up to a century; a pull that slow shows as that.
    constexpr double longest = 100.0 * 365 * 24 * 3600;
    line += separator;
    line += clock_text(static_cast<std::int64_t>(std::min(std::ceil(left / *speed), longest))) + " left";
  }
  return line;
}

}  // namespace zarured::app
