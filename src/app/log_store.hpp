#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/painter.hpp"
#include "wire/log_line.hpp"

namespace zarured::app {

// One line of a LogBlock or a LogStore, as it is drawn: its stream, its text, its style records
// (wire::LogSpan) and the parts the painter draws them as (styled_spans), all held by the block.
struct LogLineView {
  wire::LogSource source = wire::LogSource::Stdout;
  std::string_view text;
  std::span<const wire::LogSpan> spans;
  std::span<const ui::StyledSpan> inks;
};

// Lines made ready to draw, in one piece: every text in one string, every style record and every
// drawn part in one array each. It is made where the lines were read (the log job's worker), and
// it goes as a whole: a few heap blocks, however many lines it holds.
class LogBlock {
 public:
  // Lines one block holds at most, and text bytes: what the store drops at once stays small, and
  // every offset fits in 32 bits.
  static constexpr std::size_t max_lines = 64 * 1024;
  static constexpr std::size_t max_text_bytes = 64 * 1024 * 1024;

  LogBlock() = default;
  // The lines of `lines`, copied: at most max_lines, their texts at most max_text_bytes in all
  // (block_length gives how many of a batch fit); the rest is not taken.
  explicit LogBlock(std::span<const wire::LogLine> lines);

  // Copies the first lines of `lines` to the end, as many as the block has room for; returns how
  // many. Only before the block is stored.
  std::size_t append(std::span<const wire::LogLine> lines);

  [[nodiscard]] std::size_t size() const noexcept { return lines_.empty() ? 0 : lines_.size() - 1; }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  // Line `i`, 0 <= i < size().
  [[nodiscard]] LogLineView operator[](std::size_t i) const noexcept;
  // What lines [first, last) take of the block's memory.
  [[nodiscard]] std::size_t bytes(std::size_t first, std::size_t last) const noexcept;
  // What the block takes besides its lines: its record, the heap blocks' headers, and the room
  // its arrays hold beyond their lines.
  [[nodiscard]] std::size_t overhead() const noexcept;

 private:
  struct Line {
    std::uint32_t text = 0;
    std::uint32_t span = 0;
    std::uint32_t ink = 0;
    wire::LogSource source = wire::LogSource::Stdout;
  };

  std::string text_;
  std::vector<wire::LogSpan> spans_;
  std::vector<ui::StyledSpan> inks_;
  // One record per line and one past the last: line i runs to record i + 1.
  std::vector<Line> lines_;
};

// The longest front of `lines` that one LogBlock holds (at least one line).
[[nodiscard]] std::size_t block_length(std::span<const wire::LogLine> lines) noexcept;

// Where a store puts a block once its last line has gone (LogStore::drop_into).
using LogBlockSink = std::function<void(LogBlock&&)>;

// The lines of one container's log that the window keeps: the newest, within a bound of lines
// and one of bytes (what they take of their blocks). Past either, the oldest go, and a notice
// line comes first that says how many went: "1,234 earlier lines dropped". Lines come in blocks
// and go in blocks: appending a block and dropping the oldest cost the same whatever their lines;
// a block whose first lines went is freed once its last has. Memory stays within the bound plus
// the oldest block, whatever comes.
class LogStore {
 public:
  // Lines kept: a hundred "Earlier" steps of a thousand lines, far more than anyone scrolls.
  static constexpr std::size_t default_max_lines = 100'000;
  // Bytes kept: 100,000 lines of some 200 characters; a few MiB more than the window without.
  static constexpr std::size_t default_max_bytes = 32 * 1024 * 1024;

  explicit LogStore(std::size_t max_lines = default_max_lines, std::size_t max_bytes = default_max_bytes);

  // Adds the lines at the end, in order, taking them from `batch`; drops the oldest past a bound.
  // The lines are made into blocks here; a log job hands over blocks made on its worker instead.
  void append(std::vector<wire::LogLine>&& batch);
  // Adds the block's lines at the end; drops the oldest past a bound.
  void append(LogBlock&& block);
  // Forgets every line and what was dropped (another container, or a larger tail).
  void clear();
  // Hands each block whose last line has gone to `sink` (the log job's worker, which made it, frees
  // it there) instead of freeing it at once.
  void drop_into(LogBlockSink sink) { sink_ = std::move(sink); }

  // Lines shown: the notice, when lines were dropped, then the lines kept.
  [[nodiscard]] std::size_t size() const noexcept { return kept_ + (dropped_ > 0 ? 1 : 0); }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  // Line `i` of those shown, 0 <= i < size(); valid until the next append or clear.
  [[nodiscard]] LogLineView operator[](std::size_t i) const;

  // Lines dropped since the last clear().
  [[nodiscard]] std::uint64_t dropped() const noexcept { return dropped_; }
  // What the lines kept take, with their blocks' records (the notice not counted).
  [[nodiscard]] std::size_t bytes() const noexcept { return bytes_; }
  [[nodiscard]] std::size_t max_lines() const noexcept { return max_lines_; }
  [[nodiscard]] std::size_t max_bytes() const noexcept { return max_bytes_; }
  // Blocks held: what the oldest lines' dropping frees at once.
  [[nodiscard]] std::size_t blocks() const noexcept { return blocks_.size(); }

 private:
  struct Held {
    LogBlock block;
    // Its first line's place among every line stored since the last clear.
    std::uint64_t first = 0;
  };

  void drop_oldest();

  std::size_t max_lines_;
  std::size_t max_bytes_;
  std::deque<Held> blocks_;
  LogBlockSink sink_;
  // Lines of the oldest block already dropped.
  std::size_t skipped_ = 0;
  std::size_t kept_ = 0;
  std::size_t bytes_ = 0;
  std::uint64_t stored_ = 0;
  std::uint64_t dropped_ = 0;
  // The notice's words, and the count they tell.
  mutable std::string notice_;
  mutable std::uint64_t notice_count_ = 0;
  // The block the last line looked up was in: the view asks for lines in order.
  mutable std::size_t hint_ = 0;
};

// The notice line's text for `count` dropped lines: "1 earlier line dropped", "1,234 earlier
// lines dropped".
[[nodiscard]] std::string dropped_notice(std::uint64_t count);

// How `line` is drawn: its colours (the palette's and 24-bit ones as they are, bold alone drawn
// as the text) and its marks set apart. Empty for a line of the text colour alone.
[[nodiscard]] std::vector<ui::StyledSpan> styled_spans(std::span<const wire::LogSpan> spans);
[[nodiscard]] inline std::vector<ui::StyledSpan> styled_spans(const wire::LogLine& line) {
  return styled_spans(std::span<const wire::LogSpan>(line.spans));
}

}  // namespace zarured::app
