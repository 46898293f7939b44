#pragma once

// A container's log line in the form the window draws: one UTF-8 text that the window's font
// (Latin-1 only) can show, and a few span records that give parts of it a colour or mark them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zarured::wire {

// Which of the container's streams a line came from. A container with a TTY has one stream,
// read as Stdout.
enum class LogSource : std::uint8_t { Stdout, Stderr };

// A colour as the program asked for it through SGR codes: the view's default, an entry of the
// 256-colour palette (0-7 the ANSI colours, 8-15 their bright forms), or 24-bit.
struct LogColour {
  enum class Kind : std::uint8_t { Default, Palette, Rgb };
  Kind kind = Kind::Default;
  std::uint8_t index = 0;  // Palette
  std::uint8_t r = 0;      // Rgb
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  friend bool operator==(const LogColour&, const LogColour&) = default;
};

// Text that stands for something other than what the container wrote:
// - Control: a control character, written visibly: "^A" for U+0001 to U+001F ("^@" for NUL),
//   "^?" for DEL, "^[" for an ESC that starts no colour code (the rest of its sequence
//   follows as plain text), "^M" for a carriage return not followed by the line's end, and
//   "\u0085" for U+0080 to U+009F;
// - Invalid: "¿" (U+00BF) for each invalid or cut-off UTF-8 sequence, and for the U+FFFD that
//   the daemon's log driver writes in place of such bytes;
// - Cut: the end of a line past the line limit, " [cut at 16 KiB]"; the rest of the line up
//   to its end is not kept;
// - Notice: a line of the viewer's own (how many earlier lines it dropped).
enum class LogMark : std::uint8_t { None, Control, Invalid, Cut, Notice };

struct LogStyle {
  LogColour colour;
  bool bold = false;
  LogMark mark = LogMark::None;

  friend bool operator==(const LogStyle&, const LogStyle&) = default;
};

// From byte `begin` of the line's text up to the next span's begin (or the text's end), the
// text has `style`. Text before the first span has the default style.
struct LogSpan {
  std::uint32_t begin = 0;
  LogStyle style;

  friend bool operator==(const LogSpan&, const LogSpan&) = default;
};

struct LogLine {
  LogSource source = LogSource::Stdout;
  // Valid UTF-8 without control characters, the line's end not included.
  std::string text;
  // In order of `begin`, each begin within the text, no two with the same begin, no two
  // neighbours with the same style; empty for a line of the default style alone.
  std::vector<LogSpan> spans;

  friend bool operator==(const LogLine&, const LogLine&) = default;
};

// About what `line` takes of memory: the record, and the heap blocks of its text and spans
// as the allocator takes them. What the window's line store and the log job count.
[[nodiscard]] std::size_t memory_bytes(const LogLine& line) noexcept;

// The colour of palette entry `index` as 0xRRGGBB: xterm's values (the 16 ANSI colours, the
// 6x6x6 cube, the 24 greys).
[[nodiscard]] std::uint32_t palette_rgb(std::uint8_t index) noexcept;

}  // namespace zarured::wire
