/*
 * Builds Docker log streams byte by byte, writes parsed lines out as plain strings and checks that
 * a parsed line is well formed. The table from log_cases() pairs input pieces, mostly made with
 * log_frame(), with the expected lines in the notation of shown(), so a test can feed the pieces
 * to a reader, pass the resulting lines through shown() and compare strings. shown() takes the
 * names of styles from style_name(), so a change to either notation means changing the table too.
 * broken_promise() works apart from the table and judges a line by itself, including details that
 * shown() hides, such as two spans beginning at the same byte. The functions share no state.
 */
#pragma once

// Container logs in tests: frames as the daemon writes them, display lines written out as
// text, and the framing cases that the reader and the log job must both get right.

#include <cstdint>
#include <string>
#include <vector>

#include "wire/log_line.hpp"

namespace zarured::test {

// One frame of a log without a TTY: the stream (1 stdout, 2 stderr), three zero bytes, the
// payload's length big-endian, the payload.
[[nodiscard]] inline std::string log_frame(unsigned char stream, const std::string& payload) {
  // All eight header bytes start as zero, which leaves bytes 1 to 3 as the zero bytes that the
  // format wants.
  std::string frame(8, '\0');
  frame[0] = static_cast<char>(stream);
  // The length counts bytes, not characters. A payload of 16384 bytes (0x4000) gives the length
  // bytes 0, 0, 0x40, 0.
  const auto length = static_cast<std::uint32_t>(payload.size());
  frame[4] = static_cast<char>(length >> 24U);
  frame[5] = static_cast<char>((length >> 16U) & 0xFFU);
  frame[6] = static_cast<char>((length >> 8U) & 0xFFU);
  frame[7] = static_cast<char>(length & 0xFFU);
  return frame + payload;
}

// Words are joined by single spaces in the fixed order colour, bold, mark, so palette entry 10 in
// bold is "P10 b". The default style gives an empty string.
[[nodiscard]] inline std::string style_name(const wire::LogStyle& style) {
  std::string out;
  const auto add = [&out](const std::string& word) { out += (out.empty() ? "" : " ") + word; };
  switch (style.colour.kind) {
    case wire::LogColour::Kind::Default:
      break;
    case wire::LogColour::Kind::Palette:
      add("P" + std::to_string(style.colour.index));
      break;
    case wire::LogColour::Kind::Rgb:
      add("rgb" + std::to_string(style.colour.r) + "," + std::to_string(style.colour.g) + "," +
          std::to_string(style.colour.b));
      break;
  }
  if (style.bold) {
    add("b");
  }
  switch (style.mark) {
    case wire::LogMark::None:
      break;
    case wire::LogMark::Control:
      add("ctl");
      break;
    case wire::LogMark::Invalid:
      add("inv");
      break;
    case wire::LogMark::Cut:
      add("cut");
      break;
    case wire::LogMark::Notice:
      add("note");
      break;
  }
  return out;
}

// A line written out: "1:" or "2:" for its stream, then its text, each styled part as
// {STYLE|text} (P1 palette entry 1, rgb1,2,3, b bold, ctl inv cut note its mark). A display line,
// or a view of one as a line store holds it (its source, text and spans).
template <class Line>
[[nodiscard]] std::string shown(const Line& line) {
  std::string out = line.source == wire::LogSource::Stdout ? "1:" : "2:";
  // A span holds only where it begins and its style; it lasts to the next span or to the end of
  // the text. Text before the first span has the default style.
  std::size_t at = 0;
  wire::LogStyle style;
  // Writes the bytes from `at` to `end` in the style in force so far, so it must run before
  // `style` changes. For "red plain" with palette entry 1 at byte 0 and the default style at byte
  // 3, the calls end at 0, 3 and 9 and write nothing, "{P1|red}" and " plain".
  const auto part_to = [&](std::size_t end) {
    if (end > at) {
      const std::string part(line.text.substr(at, end - at));
      out += style == wire::LogStyle{} ? part : "{" + style_name(style) + "|" + part + "}";
    }
    at = end;
  };
  for (const auto& span : line.spans) {
    part_to(span.begin);
    style = span.style;
  }
  // The last span has no successor to close it, and a line without spans is written here as a
  // whole.
  part_to(line.text.size());
  return out;
}

// For a vector of lines this overload is chosen over the template above, because a non-template
// wins when both match equally well.
[[nodiscard]] inline std::vector<std::string> shown(const std::vector<wire::LogLine>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const auto& line : lines) {
    out.push_back(shown(line));
  }
  return out;
}

// What every display line promises, or what it breaks; empty when it keeps every promise.
[[nodiscard]] inline std::string broken_promise(const wire::LogLine& line) {
  const std::string& text = line.text;
  // Each round decodes one character and moves on by its length in bytes; the first broken rule
  // ends the check.
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F) {
      return "a control byte at " + std::to_string(i);
    }
    // Zero stands for a byte that cannot start a character: a continuation byte (0x80 to 0xBF), or
    // 0xC0 and 0xC1, which could only begin overlong forms. The length is tested against the
    // text's end before the following bytes are read.
    std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) {
      return "invalid UTF-8 at " + std::to_string(i);
    }
    // The mask keeps the payload bits of the first byte, 0x1F, 0x0F or 0x07 for two, three or four
    // bytes. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    std::uint32_t cp = length == 1 ? byte : byte & (0x7FU >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0U) != 0x80U) {
        return "invalid UTF-8 at " + std::to_string(i);
      }
      cp = (cp << 6U) | (next & 0x3FU);
    }
    // Indexed by length: the smallest code point that needs that many bytes. E0 80 80 decodes to
    // 0, below 0x800, and so is refused as overlong; surrogates are refused by their range.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return "invalid UTF-8 at " + std::to_string(i);
    }
    if ((cp >= 0x80 && cp <= 0x9F) || cp == 0xFFFD) {
      return "U+" + std::to_string(cp) + " at " + std::to_string(i);
    }
    i += length;
  }
  for (std::size_t k = 0; k < line.spans.size(); ++k) {
    const auto& span = line.spans[k];
    if (span.begin >= text.size()) {
      return "span " + std::to_string(k) + " begins past the text";
    }
    // The first span is compared with the default style, so a line that starts in the default
    // style has no span at byte 0.
    const wire::LogStyle before = k == 0 ? wire::LogStyle{} : line.spans[k - 1].style;
    if (k > 0 && span.begin <= line.spans[k - 1].begin) {
      return "span " + std::to_string(k) + " out of order";
    }
    if (span.style == before) {
      return "span " + std::to_string(k) + " repeats the style before it";
    }
  }
  return {};
}

// A framing case: the answer's body in the pieces it arrives in, whether the container has a
// TTY, the line limit, and the lines it gives (shown()), or the failure that ends it.
struct LogCase {
  std::string what;
  bool tty = false;
  std::vector<std::string> pieces;
  std::vector<std::string> lines;
  // Lines completed before the failure still count, but an unfinished one is lost: "ok" without a
  // newline before a frame of stream 7 gives no line.
  std::string failure;
  // In bytes of text, without the cut notice. With 10, "0123456789" stays whole, while "123456789"
  // and a two-byte character is cut after the 9, never inside the character.
  std::size_t line_limit = 16 * 1024;
};

[[nodiscard]] inline std::vector<LogCase> log_cases() {
  // 20 bytes, 8 of header and 12 of payload; the first case cuts them at 3 and 10, inside the
  // header and two bytes into the payload.
  const std::string hello = log_frame(1, "hello world\n");
  std::vector<std::string> long_line;
  for (int i = 0; i < 6; ++i) {
    long_line.push_back(log_frame(1, std::string(16384, 'x')));
  }
  // Six frames of 16384 bytes and this one of 1696 make 100,000. The "y" that follows still
  // belongs to the cut line, so it is dropped, and its newline ends that line.
  long_line.push_back(log_frame(1, std::string(1696, 'x')));
  long_line.push_back(log_frame(1, "y\n") + log_frame(2, "after\n"));
  // Fields are given by position, so the order of LogCase's members matters. Lines are expected in
  // the order they are completed, not begun, hence "2:err-line" before "1:out-line". Strings with
  // zero bytes carry an explicit length, which must change with their text. Tab stops count
  // displayed characters: a two-byte letter takes one column, and "^" followed by a control byte
  // shown as "^A" takes three, leaving five spaces to column 8.
  return {
      {"a frame split across reads, its header too", false,
       {hello.substr(0, 3), hello.substr(3, 7), hello.substr(10)}, {"1:hello world"}, "", 16 * 1024},
      {"several frames in one read", false,
       {log_frame(1, "a\n") + log_frame(2, "b\n") + log_frame(1, "c\nd\n")}, {"1:a", "2:b", "1:c", "1:d"}, "",
       16 * 1024},
      {"a line across frames, and an empty frame", false,
       {log_frame(1, "hel") + log_frame(1, "") + log_frame(1, "lo\n")}, {"1:hello"}, "", 16 * 1024},
      {"stderr after stdout: partial lines of the two never merge", false,
       {log_frame(1, "out-"), log_frame(2, "err-"), log_frame(2, "line\n"), log_frame(1, "line\n")},
       {"2:err-line", "1:out-line"}, "", 16 * 1024},
      {"a 100,000-byte line without newline in 16 KiB frames", false, long_line,
       {"1:" + std::string(16384, 'x') + "{cut| [cut at 16 KiB]}", "2:after"}, "", 16 * 1024},
      {"binary bytes", false, {log_frame(1, std::string("\x00\x01\x7f\x1b(B\xff\xfe\x80ok\n", 12))},
       {"1:{ctl|^@^A^?^[}(B{inv|\xC2\xBF\xC2\xBF\xC2\xBF}ok"}, "", 16 * 1024},
      {"U+FFFD from the daemon", false, {log_frame(2, "a\xEF\xBF\xBD" "b\n")}, {"2:a{inv|\xC2\xBF}b"}, "", 16 * 1024},
      {"invalid UTF-8: one mark per broken sequence", false,
       {log_frame(1, "\xC0\xAF \xED\xA0\x80 \xE2\x82 \xF4\x90\x80\x80|\xE2\x82\xAC\n")},
       {"1:{inv|\xC2\xBF\xC2\xBF} {inv|\xC2\xBF\xC2\xBF\xC2\xBF} {inv|\xC2\xBF} "
        "{inv|\xC2\xBF\xC2\xBF\xC2\xBF\xC2\xBF}|\xE2\x82\xAC"},
       "", 16 * 1024},
      {"a character and a colour code split across frames", false,
       {log_frame(1, "\xC3"), log_frame(1, "\xA9\x1B[3"), log_frame(1, "1mx\n")}, {"1:\xC3\xA9{P1|x}"}, "",
       16 * 1024},
      {"SGR codes", false,
       {log_frame(1, "\x1B[31mred\x1B[0m plain \x1B[1;92mbold green\x1B[22m\x1B[39m end\n")},
       {"1:{P1|red} plain {P10 b|bold green} end"}, "", 16 * 1024},
      {"256 and 24-bit colours; backgrounds dropped", false,
       {log_frame(1, "\x1B[38;5;208mA\x1B[38:2::1:2:3mB\x1B[48;5;1;38;2;4;5;6mC\x1B[44mD\x1B[mE\n")},
       {"1:{P208|A}{rgb1,2,3|B}{rgb4,5,6|CD}E"}, "", 16 * 1024},
      {"a colour lasts on its stream into the next lines", false,
       {log_frame(1, "\x1B[31mred\n") + log_frame(2, "err\n") + log_frame(1, "still\x1B[0m\n")},
       {"1:{P1|red}", "2:err", "1:{P1|still}"}, "", 16 * 1024},
      {"other escape sequences show", false, {log_frame(1, "\x1B[2K\x1B[?25lx\x1B\n")},
       {"1:{ctl|^[}[2K{ctl|^[}[?25lx{ctl|^[}"}, "", 16 * 1024},
      {"a TTY stream with \\r\\n", true, {"one\r\ntwo\r", "\n\x1B[33mthree\x1B[0m\r\n50%\r100%\r\n"},
       {"1:one", "1:two", "1:{P3|three}", "1:50%{ctl|^M}100%"}, "", 16 * 1024},
      {"a TTY stream is not read as frames", true, {std::string("\x01\x00\x00\x00\x00\x00\x00\x03hi\n", 11)},
       {"1:{ctl|^A^@^@^@^@^@^@^C}hi"}, "", 16 * 1024},
      {"tabs to stops of 8 characters, C1 controls", false,
       {log_frame(1, "a\tbc\t\xC3\xA9\td\n\xC2\x85x\n\xFF\t^\x01\tx\n")},
       {"1:a       bc      \xC3\xA9       d", "1:{ctl|\\u0085}x", "1:{inv|\xC2\xBF}       ^{ctl|^A}     x"}, "",
       16 * 1024},
      {"the last lines without newline come at the end, stdout's first", false,
       {log_frame(2, "e"), log_frame(1, "o\r")}, {"1:o{ctl|^M}", "2:e"}, "", 16 * 1024},
      {"the bound cuts a line and drops the rest to its end", false,
       {log_frame(1, "0123456789\n0123456789A\x1B[31mBCDEF\n123456789\xC3\xA9\nnext\n")},
       {"1:0123456789", "1:0123456789{cut| [cut at 10 bytes]}", "1:123456789{cut| [cut at 10 bytes]}", "1:next"}, "",
       10},
      {"an error of the daemon in the stream ends it", false,
       {log_frame(1, "ok\n") + log_frame(3, "boom\n") + log_frame(1, "never\n")}, {"1:ok"},
       "error from the Docker daemon in the log stream: boom", 16 * 1024},
      {"a frame header without its zero bytes ends it", false,
       {log_frame(1, "ok\n") + std::string("\x01\x00\x01\x00\x00\x00\x00\x01x", 9)}, {"1:ok"},
       "invalid log stream: a frame header without its three zero bytes", 16 * 1024},
      {"a frame of an unknown stream ends it", false, {log_frame(1, "ok") + log_frame(7, "x")}, {},
       "invalid log stream: a frame of stream 7", 16 * 1024},
  };
}

}  // namespace zarured::test
