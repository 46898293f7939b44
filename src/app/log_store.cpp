#include "app/log_store.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace zarured::app {

namespace {

// A heap block's header as malloc takes it.
constexpr std::size_t heap_header = 16;

// How the spans of one line are drawn, added to `out`.
void add_inks(std::span<const wire::LogSpan> spans, std::vector<ui::StyledSpan>& out) {
  const std::size_t first = out.size();
  for (const wire::LogSpan& span : spans) {
    ui::StyledSpan styled{span.begin, ui::StyledSpan::Ink::Text, 0};
    if (span.style.mark != wire::LogMark::None) {
      styled.ink = ui::StyledSpan::Ink::Mark;
    } else if (span.style.colour.kind == wire::LogColour::Kind::Palette) {
      styled.ink = ui::StyledSpan::Ink::Colour;
      styled.rgb = wire::palette_rgb(span.style.colour.index);
    } else if (span.style.colour.kind == wire::LogColour::Kind::Rgb) {
      styled.ink = ui::StyledSpan::Ink::Colour;
      const wire::LogColour& c = span.style.colour;
      styled.rgb = (std::uint32_t{c.r} << 16U) | (std::uint32_t{c.g} << 8U) | std::uint32_t{c.b};
    }
    // Neighbours that look the same (bold beside plain, say) are one part.
    if (out.size() > first && out.back().ink == styled.ink && out.back().rgb == styled.rgb) {
      continue;
    }
    // Text before the first part is in the text colour anyway.
    if (out.size() == first && styled.ink == ui::StyledSpan::Ink::Text) {
      continue;
    }
    out.push_back(styled);
  }
}

}  // namespace

std::size_t block_length(std::span<const wire::LogLine> lines) noexcept {
  const std::size_t most = std::min(lines.size(), LogBlock::max_lines);
  std::size_t text = 0;
  for (std::size_t i = 0; i < most; ++i) {
    text += lines[i].text.size();
    if (text > LogBlock::max_text_bytes) {
      return std::max<std::size_t>(i, 1);
    }
  }
  return most;
}

LogBlock::LogBlock(std::span<const wire::LogLine> lines) {
  lines = lines.first(block_length(lines));
  std::size_t text = 0;
  std::size_t spans = 0;
  for (const wire::LogLine& line : lines) {
    text += line.text.size();
    spans += line.spans.size();
  }
  text_.reserve(text);
  spans_.reserve(spans);
  // A line draws as at most as many parts as it has style records.
  inks_.reserve(spans);
  lines_.reserve(lines.size() + 1);
  (void)append(lines);
}

std::size_t LogBlock::append(std::span<const wire::LogLine> lines) {
  std::size_t n = 0;
  std::size_t text = text_.size();
  while (n < lines.size() && size() + n < max_lines) {
    text += lines[n].text.size();
    // A line longer than a block holds still goes into an empty one.
    if (text > max_text_bytes && !(empty() && n == 0)) {
      break;
    }
    ++n;
  }
  if (n == 0) {
    return 0;
  }
  if (!lines_.empty()) {
    lines_.pop_back();
  }
  for (const wire::LogLine& line : lines.first(n)) {
    lines_.push_back(Line{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(spans_.size()),
                          static_cast<std::uint32_t>(inks_.size()), line.source});
    text_ += line.text;
    spans_.insert(spans_.end(), line.spans.begin(), line.spans.end());
    add_inks(line.spans, inks_);
  }
  lines_.push_back(Line{static_cast<std::uint32_t>(text_.size()), static_cast<std::uint32_t>(spans_.size()),
                        static_cast<std::uint32_t>(inks_.size()), wire::LogSource::Stdout});
  return n;
}

LogLineView LogBlock::operator[](std::size_t i) const noexcept {
  const Line& line = lines_[i];
  const Line& next = lines_[i + 1];
  return LogLineView{line.source, std::string_view(text_).substr(line.text, next.text - line.text),
                     std::span<const wire::LogSpan>(spans_).subspan(line.span, next.span - line.span),
                     std::span<const ui::StyledSpan>(inks_).subspan(line.ink, next.ink - line.ink)};
}

std::size_t LogBlock::bytes(std::size_t first, std::size_t last) const noexcept {
  if (first >= last) {
    return 0;
  }
  // Each style record reserves room for one drawn part too.
  return (last - first) * sizeof(Line) + (lines_[last].text - lines_[first].text) +
         (lines_[last].span - lines_[first].span) * (sizeof(wire::LogSpan) + sizeof(ui::StyledSpan));
}

std::size_t LogBlock::overhead() const noexcept {
  // bytes() counts a drawn part for each style record already.
  const std::size_t inks_room = inks_.capacity() > spans_.size() ? inks_.capacity() - spans_.size() : 0;
  const std::size_t room = (text_.capacity() - text_.size()) + (spans_.capacity() - spans_.size()) * sizeof(wire::LogSpan) +
                           inks_room * sizeof(ui::StyledSpan) + (lines_.capacity() - lines_.size()) * sizeof(Line);
  return sizeof(LogBlock) + sizeof(std::uint64_t) + 4 * heap_header + room;
}

LogStore::LogStore(std::size_t max_lines, std::size_t max_bytes) : max_lines_(max_lines), max_bytes_(max_bytes) {}

void LogStore::append(std::vector<wire::LogLine>&& batch) {
  std::span<const wire::LogLine> rest(batch);
  // Lines the batch itself pushes past the line bound are never stored.
  if (rest.size() > max_lines_) {
    const std::size_t skipped = rest.size() - max_lines_;
    rest = rest.subspan(skipped);
    dropped_ += skipped;
  }
  while (!rest.empty()) {
    const std::size_t n = block_length(rest);
    append(LogBlock(rest.first(n)));
    rest = rest.subspan(n);
  }
  batch.clear();
}

void LogStore::append(LogBlock&& block) {
  if (block.empty()) {
    return;
  }
  const std::size_t n = block.size();
  bytes_ += block.overhead() + block.bytes(0, n);
  kept_ += n;
  blocks_.push_back(Held{std::move(block), stored_});
  stored_ += n;
  drop_oldest();
}

void LogStore::drop_oldest() {
  while (kept_ > 0 && (kept_ > max_lines_ || bytes_ > max_bytes_)) {
    const LogBlock& oldest = blocks_.front().block;
    const std::size_t n = oldest.size();
    const std::size_t left = n - skipped_;
    const std::size_t over = kept_ > max_lines_ ? kept_ - max_lines_ : 0;
    // Dropping k of its lines leaves this much; the block itself stays until its last line goes.
    const auto fits = [&](std::size_t k) { return bytes_ - oldest.bytes(skipped_, skipped_ + k) <= max_bytes_; };
    std::size_t k = left;
    if (over < left && fits(left)) {
      // The fewest lines, `over` at least, that bring the bytes within their bound.
      std::size_t low = over;
      std::size_t high = left;
      while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (fits(mid)) {
          high = mid;
        } else {
          low = mid + 1;
        }
      }
      k = low;
    }
    dropped_ += k;
    kept_ -= k;
    if (k == left) {
      // The whole block goes at once: a few heap blocks, whatever its lines.
      bytes_ -= oldest.overhead() + oldest.bytes(skipped_, n);
      if (sink_) {
        sink_(std::move(blocks_.front().block));
      }
      blocks_.pop_front();
      skipped_ = 0;
      hint_ = 0;
    } else {
      bytes_ -= oldest.bytes(skipped_, skipped_ + k);
      skipped_ += k;
    }
  }
}

void LogStore::clear() {
  // A deque keeps some of its blocks when cleared: swapping with a new one lets them go.
  std::deque<Held>().swap(blocks_);
  skipped_ = 0;
  kept_ = 0;
  bytes_ = 0;
  stored_ = 0;
  dropped_ = 0;
  notice_.clear();
  notice_count_ = 0;
  hint_ = 0;
}

LogLineView LogStore::operator[](std::size_t i) const {
  if (dropped_ > 0) {
    if (i == 0) {
      // Worded when it is shown, not each time lines go.
      if (notice_count_ != dropped_) {
        notice_ = dropped_notice(dropped_);
        notice_count_ = dropped_;
      }
      static constexpr wire::LogSpan notice_span{0, wire::LogStyle{{}, false, wire::LogMark::Notice}};
      static constexpr ui::StyledSpan notice_ink{0, ui::StyledSpan::Ink::Mark, 0};
      return LogLineView{wire::LogSource::Stdout, notice_, std::span(&notice_span, 1), std::span(&notice_ink, 1)};
    }
    --i;
  }
  const std::uint64_t place = blocks_.front().first + skipped_ + i;
  const auto holds = [this, place](std::size_t b) {
    return b < blocks_.size() && blocks_[b].first <= place && place < blocks_[b].first + blocks_[b].block.size();
  };
  if (!holds(hint_)) {
    if (holds(hint_ + 1)) {
      ++hint_;
    } else {
      const auto after = std::upper_bound(blocks_.begin(), blocks_.end(), place,
                                          [](std::uint64_t p, const Held& held) { return p < held.first; });
      hint_ = static_cast<std::size_t>(std::distance(blocks_.begin(), after)) - 1;
    }
  }
  const Held& held = blocks_[hint_];
  return held.block[static_cast<std::size_t>(place - held.first)];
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

std::vector<ui::StyledSpan> styled_spans(std::span<const wire::LogSpan> spans) {
  std::vector<ui::StyledSpan> out;
  out.reserve(spans.size());
  add_inks(spans, out);
  return out;
}

}  // namespace zarured::app
