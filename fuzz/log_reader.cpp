// A container's log read into display lines: the same body cut at random points must give the
// same lines and failure as in one piece, whatever the line limit, and every line must keep
// what a display line promises (valid UTF-8 without control characters, ordered spans within
// its text, the line limit).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "wire/log_reader.hpp"

namespace {

using zarured::wire::LogLine;
using zarured::wire::LogReader;
using zarured::wire::LogStyle;

// Decodes the text one code point at a time and stops at the first broken rule; an empty text
// passes.
bool valid_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      return false;
    }
    // Bytes 0x80 to 0xC1 get length 0 and are refused: they are continuation bytes, or leads that
    // could only start an overlong form.
    const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) {
      return false;
    }
    // The mask keeps the lead byte's payload bits, and each following byte adds six more. E2 82 AC
    // gives 0x2, then 0x82, then 0x20AC.
    std::uint32_t cp = length == 1 ? byte : byte & (0x7FU >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0U) != 0x80U) {
        return false;
      }
      cp = (cp << 6U) | (next & 0x3FU);
    }
    // Indexed by sequence length: the smallest code point that needs that many bytes. E0 80 AF
    // decodes to 0x2F, below 0x800, and is refused as overlong. Surrogates, the control characters
    // 0x80 to 0x9F and U+FFFD are refused too.
    constexpr std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || (cp >= 0x80 && cp <= 0x9F) ||
        cp == 0xFFFD) {
      return false;
    }
    i += length;
  }
  return true;
}

bool keeps_promises(const LogLine& line, std::size_t limit) {
  if (!valid_text(line.text) || line.text.size() > limit + 64 || line.spans.size() > zarured::wire::max_log_spans) {
    return false;
  }
  for (std::size_t k = 0; k < line.spans.size(); ++k) {
    // Each span must change the style of the one before it, and the first must differ from the
    // default style. As begins must rise strictly and stay below the text's size, an empty text
    // can have no spans.
    const LogStyle before = k == 0 ? LogStyle{} : line.spans[k - 1].style;
    if (line.spans[k].begin >= line.text.size() || line.spans[k].style == before ||
        (k > 0 && line.spans[k].begin <= line.spans[k - 1].begin)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool tty = input.ConsumeBool();
  const auto limit = input.ConsumeIntegralInRange<std::size_t>(1, 300);
  std::vector<std::size_t> cuts(input.ConsumeIntegralInRange<std::size_t>(0, 16));
  for (auto& cut : cuts) {
    cut = input.ConsumeIntegral<std::uint16_t>();
  }
  // Taken last, since it uses up all input that the settings and cuts above left.
  const std::string body = input.ConsumeRemainingBytesAsString();

  LogReader whole(tty, limit);
  std::vector<LogLine> expected;
  (void)whole.feed(body, expected);
  whole.finish(expected);

  LogReader pieces(tty, limit);
  std::vector<LogLine> got;
  std::size_t at = 0;
  // Sorted and clamped to the body's size, the cuts only move forward, and a repeated one adds no
  // piece. For a 10-byte body, cuts 700, 4 and 4 feed bytes 0 to 4 and 4 to 10, then an empty
  // rest.
  std::sort(cuts.begin(), cuts.end());
  for (auto cut : cuts) {
    cut = std::min<std::size_t>(cut, body.size());
    if (cut > at) {
      (void)pieces.feed(std::string_view(body).substr(at, cut - at), got);
      at = cut;
    }
  }
  (void)pieces.feed(std::string_view(body).substr(at), got);
  pieces.finish(got);

  if (got != expected || whole.failure() != pieces.failure()) {
    std::abort();
  }
  // The two results are equal by now, so checking one of them covers both.
  for (const auto& line : got) {
    if (!keeps_promises(line, limit)) {
      std::abort();
    }
  }
  return 0;
}
