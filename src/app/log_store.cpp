#include "app/log_store.hpp"

#include <iterator>
#include <utility>

namespace zarured::app {

LogStore::LogStore(std::size_t max_lines, std::size_t max_bytes) : max_lines_(max_lines), max_bytes_(max_bytes) {}

void LogStore::append(std::vector<wire::LogLine>&& batch) {
  const std::uint64_t dropped_before = dropped_;
  auto first = batch.begin();
  // Lines the batch itself pushes past the line bound are never stored.
  if (batch.size() > max_lines_) {
    // With a bound of 3, a batch of 5 skips its first 2, and the other 3 push out whatever was
    // stored before.
    const std::size_t skipped = batch.size() - max_lines_;
    first += static_cast<std::ptrdiff_t>(skipped);
    dropped_ += skipped;
  }
  for (auto line = first; line != batch.end(); ++line) {
    // Measured before the move, which may leave the line empty.
    bytes_ += wire::memory_bytes(*line);
    lines_.push_back(std::move(*line));
    // A single line larger than the byte bound drops itself too, leaving the deque empty.
    while (!lines_.empty() && (lines_.size() > max_lines_ || bytes_ > max_bytes_)) {
      drop_front();
    }
  }
  batch.clear();
  if (dropped_ != dropped_before) {
    const std::string text = dropped_notice(dropped_);
    wire::LogStyle style;
    style.mark = wire::LogMark::Notice;
    notice_ = wire::LogLine{wire::LogSource::Stdout, text, {wire::LogSpan{0, style}}};
  }
}

void LogStore::drop_front() {
  // The size is taken off while the line still exists.
  bytes_ -= wire::memory_bytes(lines_.front());
  lines_.pop_front();
  ++dropped_;
}

void LogStore::clear() {
  // A deque keeps some of its blocks when cleared: swapping with a new one lets them go.
  std::deque<wire::LogLine>().swap(lines_);
  bytes_ = 0;
  dropped_ = 0;
  notice_.reset();
}

const wire::LogLine& LogStore::operator[](std::size_t i) const {
  if (notice_) {
    return i == 0 ? *notice_ : lines_[i - 1];
  }
  return lines_[i];
}

std::string dropped_notice(std::uint64_t count) {
  std::string digits = std::to_string(count);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // For "1234" the comma falls at i = 1, where 3 digits remain.
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      grouped += ',';
    }
    grouped += digits[i];
  }
  return grouped + (count == 1 ? " earlier line dropped" : " earlier lines dropped");
}

}  // namespace zarured::app
