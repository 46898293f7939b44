/*
 * Frame headers are peeled off a log body here and the payload bytes become styled, printable
 * lines. LogReader::feed keeps the header and payload counters and hands payload to one of two
 * Builders, so a frame, a character or an escape sequence may be split at any byte. A Builder
 * takes plain runs whole and sends other bytes through step, which picks a handler from the state
 * left by earlier bytes. What they show passes through append, which keeps the line limit and the
 * span records; hand_out then moves the line to the caller's vector. finish must come last, to
 * release what is still held back.
 */
#include "wire/log_reader.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>

#include "wire/limit_text.hpp"

namespace zarured::wire {

namespace {

// U+00BF: in the window's Latin-1 font, and unlike '?' not mistaken for what was written.
constexpr std::string_view invalid_mark = "\xC2\xBF";
// The literal of spaces in text_byte holds exactly this many, so a larger value needs a longer
// literal there.
constexpr std::size_t tab_stop = 8;

// Takes an unsigned char so that bytes from 0x80 up compare as large values, not as negative ones.
// DEL (0x7F) is left out because it has to show as a mark.
bool printable_ascii(unsigned char byte) { return byte >= 0x20 && byte <= 0x7E; }

// Does no checking of its own: `cp` comes from a sequence whose bytes utf8_byte has already
// checked. For example U+00E9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The length of the UTF-8 sequence `lead` starts, and the range its second byte must lie in
// (which rules out overlong forms, surrogates and code points past U+10FFFF); 0 for a byte
// that starts none.
struct Lead {
  // Counts the lead byte itself, so it is 2 to 4 for a valid lead.
  std::uint8_t length;
  unsigned char second_low;
  unsigned char second_high;
};

Lead lead_of(unsigned char lead) {
  // 0xC0 and 0xC1 could start nothing but overlong forms, so they fall through to the 0 at the
  // end, as do stray continuation bytes (0x80 to 0xBF) and 0xF5 and above.
  if (lead >= 0xC2 && lead <= 0xDF) {
    return {2, 0x80, 0xBF};
  }
  if (lead == 0xE0) {
    return {3, 0xA0, 0xBF};
  }
  if (lead == 0xED) {
    return {3, 0x80, 0x9F};
  }
  // 0xED lies within this range too, so its narrower test has to come first; otherwise surrogates
  // would pass.
  if (lead >= 0xE1 && lead <= 0xEF) {
    return {3, 0x80, 0xBF};
  }
  if (lead == 0xF0) {
    return {4, 0x90, 0xBF};
  }
  if (lead >= 0xF1 && lead <= 0xF3) {
    return {4, 0x80, 0xBF};
  }
  if (lead == 0xF4) {
    return {4, 0x80, 0x8F};
  }
  return {0, 0, 0};
}

// The parameters of an SGR code, split at ';' (a ':' splits a parameter into its parts, as
// in "38:2::255:0:0"). An empty parameter counts as 0; large ones saturate.
class SgrParameters {
 public:
  // Keeps a view, not a copy: the text must stay unchanged until the last call of next().
  explicit SgrParameters(std::string_view text) : text_(text) {}

  // The next parameter's parts, as numbers; false at the end.
  bool next(std::vector<unsigned>& parts) {
    parts.clear();
    // The end is a flag, not an empty text_, because an empty text still holds one parameter:
    // "ESC[m" yields a single 0 and so resets the style, and "1;" yields 1, then 0.
    if (done_) {
      return false;
    }
    const auto end = text_.find(';');
    const std::string_view parameter = text_.substr(0, end);
    if (end == std::string_view::npos) {
      done_ = true;
    } else {
      text_.remove_prefix(end + 1);
    }
    unsigned value = 0;
    for (const char c : parameter) {
      if (c == ':') {
        parts.push_back(value);
        value = 0;
      } else {
        // The characters are digits here, as escape_byte has checked. The cap keeps the product
        // from overflowing (100000 * 10 + 9 fits), and a capped value matches no SGR code and no
        // colour component.
        value = std::min(value * 10 + static_cast<unsigned>(c - '0'), 100000U);
      }
    }
    // Runs for an empty parameter as well, so `parts` has at least one entry whenever true is
    // returned; apply_sgr relies on that when it calls front().
    parts.push_back(value);
    return true;
  }

 private:
  std::string_view text_;
  bool done_ = false;
};

}  // namespace

LogReader::Builder::Builder(LogSource source, std::size_t line_limit) : source_(source), line_limit_(line_limit) {}

void LogReader::Builder::feed(std::string_view bytes, std::vector<LogLine>& out) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (dropping_) {
      // The rest of a cut line is skipped unread, up to its end.
      const auto end = bytes.find('\n', i);
      if (end == std::string_view::npos) {
        return;
      }
      dropping_ = false;
      i = end + 1;
      continue;
    }
    if (escape_ == Escape::None && utf8_need_ == 0 && !pending_cr_) {
      // The usual case: a run of plain text, taken whole.
      std::size_t j = i;
      while (j < bytes.size() && printable_ascii(static_cast<unsigned char>(bytes[j]))) {
        ++j;
      }
      if (j > i) {
        // Passing the byte count as the column count tells append that the run may be split at the
        // limit. If it is cut there, skipping to `j` loses no line end, since the run holds no
        // "\n".
        append(bytes.substr(i, j - i), style_, j - i, out);
        i = j;
        continue;
      }
    }
    step(static_cast<unsigned char>(bytes[i]), out);
    ++i;
  }
}

// Order matters: showing the held-back bytes can itself cut the line and hand it out, so dropping_
// is tested after them. Without that test the flag would stay set and swallow later input.
void LogReader::Builder::finish(std::vector<LogLine>& out) {
  if (pending_cr_) {
    pending_cr_ = false;
    mark("^M", LogMark::Control, out);
  }
  flush_pending(out);
  if (dropping_) {
    dropping_ = false;
    return;
  }
  if (!text_.empty()) {
    hand_out(out);
  }
}

void LogReader::Builder::step(unsigned char byte, std::vector<LogLine>& out) {
  // feed skips dropped bytes itself; this test serves the handlers that call step again after a
  // mark. If that mark cut the line, the byte given back is dropped too, or ends the dropping when
  // it is the "\n".
  if (dropping_) {
    dropping_ = byte != '\n';
    return;
  }
  if (pending_cr_) {
    pending_cr_ = false;
    if (byte == '\n') {
      end_line(out);
      return;
    }
    mark("^M", LogMark::Control, out);
    // The byte is read afresh, so "\r\r\n" shows one "^M" and then ends the line: the second "\r"
    // becomes the pending one.
    step(byte, out);
    return;
  }
  if (escape_ != Escape::None) {
    escape_byte(byte, out);
  } else if (utf8_need_ != 0) {
    utf8_byte(byte, out);
  } else {
    text_byte(byte, out);
  }
}

void LogReader::Builder::text_byte(unsigned char byte, std::vector<LogLine>& out) {
  // Reached for a printable byte that step reads again after a lone "\r" or a broken sequence;
  // feed takes the others in runs.
  if (printable_ascii(byte)) {
    const char c = static_cast<char>(byte);
    append(std::string_view(&c, 1), style_, 1, out);
  } else if (byte == '\n') {
    end_line(out);
  } else if (byte == '\r') {
    // Part of the line's end when "\n" follows.
    pending_cr_ = true;
  } else if (byte == 0x1B) {
    escape_ = Escape::Started;
    escape_bytes_.clear();
  } else if (byte == '\t') {
    // From 1 to 8 spaces: at column 3 it is 5, at column 8 a full 8.
    const std::size_t spaces = tab_stop - columns_ % tab_stop;
    append(std::string_view("        ", spaces), style_, spaces, out);
  } else if (byte < 0x20 || byte == 0x7F) {
    // Flipping bit 0x40 gives the caret letter: 0x01 becomes "A" (0x41) and 0x7F becomes "?"
    // (0x3F).
    const char caret[] = {'^', static_cast<char>(byte ^ 0x40)};
    mark(std::string_view(caret, 2), LogMark::Control, out);
  } else {
    utf8_byte(byte, out);
  }
}

void LogReader::Builder::utf8_byte(unsigned char byte, std::vector<LogLine>& out) {
  if (utf8_need_ == 0) {
    const Lead lead = lead_of(byte);
    if (lead.length == 0) {
      mark(invalid_mark, LogMark::Invalid, out);
      return;
    }
    utf8_[0] = byte;
    utf8_have_ = 1;
    utf8_need_ = lead.length;
    return;
  }
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  // The second byte alone has a range that depends on the lead; later ones may be anything from
  // 0x80 to 0xBF.
  if (utf8_have_ == 1) {
    const Lead lead = lead_of(utf8_[0]);
    low = lead.second_low;
    high = lead.second_high;
  }
  if (byte < low || byte > high) {
    // The sequence so far is one invalid mark; the byte that broke it starts afresh.
    utf8_need_ = 0;
    utf8_have_ = 0;
    mark(invalid_mark, LogMark::Invalid, out);
    // Goes through step, with the sequence state already cleared, because the byte may be
    // anything: 0xE2 0x82 "A" shows one invalid mark and then "A", and a "\n" still ends the line.
    step(byte, out);
    return;
  }
  utf8_[utf8_have_++] = byte;
  if (utf8_have_ < utf8_need_) {
    return;
  }
  // The shift leaves the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
  // For 0xE2 0x82 0xAC, `cp` goes 0x2, 0x82, 0x20AC.
  std::uint32_t cp = utf8_[0] & (0x7FU >> utf8_need_);
  for (std::uint8_t k = 1; k < utf8_need_; ++k) {
    cp = (cp << 6) | (utf8_[k] & 0x3FU);
  }
  utf8_need_ = 0;
  utf8_have_ = 0;
  code_point(cp, out);
}

void LogReader::Builder::code_point(std::uint32_t cp, std::vector<LogLine>& out) {
  if (cp >= 0x80 && cp <= 0x9F) {
    constexpr std::string_view hex = "0123456789abcdef";
    const char text[] = {'\\', 'u', '0', '0', hex[cp >> 4], hex[cp & 0xF]};
    mark(std::string_view(text, sizeof text), LogMark::Control, out);
  } else if (cp == 0xFFFD) {
    // What the daemon's log driver wrote in place of invalid bytes.
    mark(invalid_mark, LogMark::Invalid, out);
  } else {
    std::string bytes;
    append_utf8(bytes, cp);
    append(bytes, style_, 1, out);
  }
}

void LogReader::Builder::escape_byte(unsigned char byte, std::vector<LogLine>& out) {
  if (escape_ == Escape::Started) {
    if (byte == '[') {
      escape_ = Escape::Csi;
      escape_bytes_ = "[";
      return;
    }
    // An ESC not followed by "[" is shown at once, and the byte after it is read afresh, since it
    // may be another ESC or a line end.
    flush_escape(out);
    step(byte, out);
    return;
  }
  if (byte >= 0x20 && byte <= 0x3F) {
    // A parameter or intermediate byte.
    escape_bytes_ += static_cast<char>(byte);
    // Bounds what an unfinished sequence can hold back. Once flushed, the state is None and the
    // rest of the sequence arrives as plain text.
    if (escape_bytes_.size() > max_escape_bytes) {
      flush_escape(out);
    }
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    escape_bytes_ += static_cast<char>(byte);
    // Drops the leading "[" and the final byte: "[1;31m" leaves "1;31". A sequence such as "[?25h"
    // fails the test below and is shown.
    const std::string_view parameters = std::string_view(escape_bytes_).substr(1, escape_bytes_.size() - 2);
    const bool sgr = byte == 'm' && parameters.find_first_not_of("0123456789;:") == std::string_view::npos;
    if (sgr) {
      // `parameters` views escape_bytes_, so the buffer may be cleared only after this call.
      apply_sgr(parameters);
      escape_ = Escape::None;
      escape_bytes_.clear();
    } else {
      flush_escape(out);
    }
    return;
  }
  // A control character, DEL or a byte from 0x80 up cannot continue the sequence. flush_escape
  // resets the state first, so step does not come back here with the same byte.
  flush_escape(out);
  step(byte, out);
}

void LogReader::Builder::apply_sgr(std::string_view parameters) {
  SgrParameters params(parameters);
  std::vector<unsigned> parts;
  std::vector<unsigned> more;
  // The colour of an extended code (38, 48): from its own parts ("38:5:n") or the parameters
  // after it ("38;5;n"); nothing when they do not make one.
  auto extended = [&](std::size_t first) -> std::optional<LogColour> {
    std::vector<unsigned> values(parts.begin() + static_cast<std::ptrdiff_t>(first), parts.end());
    const bool own_parts = parts.size() > 1;
    auto take = [&](std::size_t count) {
      // Draws later parameters from the shared `params`, which takes them away from the main loop:
      // in "38;5;208;1" the 5 and 208 are used up here and the 1 is still read as bold. A code
      // with colon parts never draws on its neighbours.
      while (!own_parts && values.size() < count && params.next(more)) {
        values.push_back(more.front());
      }
      return values.size() >= count;
    };
    if (!take(1)) {
      return std::nullopt;
    }
    if (values[0] == 5 && take(2)) {
      return values[1] <= 255 ? std::optional(LogColour{LogColour::Kind::Palette, static_cast<std::uint8_t>(values[1])})
                              : std::nullopt;
    }
    if (values[0] == 2 && take(4)) {
      // "38:2:CS:r:g:b" names a colour space first; "38:2:r:g:b" and "38;2;r;g;b" do not.
      const std::size_t at = own_parts && values.size() >= 5 ? 2 : 1;
      if (values[at] > 255 || values[at + 1] > 255 || values[at + 2] > 255) {
        return std::nullopt;
      }
      return LogColour{LogColour::Kind::Rgb, 0, static_cast<std::uint8_t>(values[at]),
                       static_cast<std::uint8_t>(values[at + 1]), static_cast<std::uint8_t>(values[at + 2])};
    }
    return std::nullopt;
  };
  // Codes that match no branch are ignored, and the ones after them still apply.
  while (params.next(parts)) {
    const unsigned code = parts.front();
    if (code == 0) {
      style_.colour = {};
      style_.bold = false;
    } else if (code == 1) {
      style_.bold = true;
    } else if (code == 22) {
      style_.bold = false;
    } else if (code >= 30 && code <= 37) {
      style_.colour = {LogColour::Kind::Palette, static_cast<std::uint8_t>(code - 30)};
    } else if (code >= 90 && code <= 97) {
      // Bright colours follow the eight plain ones in the palette: 91 gives index 9.
      style_.colour = {LogColour::Kind::Palette, static_cast<std::uint8_t>(code - 90 + 8)};
    } else if (code == 39) {
      style_.colour = {};
    } else if (code == 38) {
      if (auto colour = extended(1)) {
        style_.colour = *colour;
      }
    } else if (code == 48) {
      // A background colour: its parameters are read past, the colour dropped.
      (void)extended(1);
    }
  }
}

void LogReader::Builder::flush_pending(std::vector<LogLine>& out) {
  if (utf8_need_ != 0) {
    utf8_need_ = 0;
    utf8_have_ = 0;
    mark(invalid_mark, LogMark::Invalid, out);
  }
  if (escape_ != Escape::None) {
    flush_escape(out);
  }
}

void LogReader::Builder::flush_escape(std::vector<LogLine>& out) {
  escape_ = Escape::None;
  // Moved into a local because the mark below may cut the line, and cut clears escape_bytes_.
  const std::string rest = std::exchange(escape_bytes_, std::string());
  mark("^[", LogMark::Control, out);
  // What followed the ESC is printable: it shows as it came.
  append(rest, style_, rest.size(), out);
}

void LogReader::Builder::mark(std::string_view text, LogMark kind, std::vector<LogLine>& out) {
  // The mark keeps the stream's colour and boldness; style_ itself stays without a mark.
  LogStyle style = style_;
  style.mark = kind;
  // Characters, not bytes: "\xC2\xBF" is one.
  const auto columns = static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0U) != 0x80U; }));
  append(text, style, columns, out);
}

// `columns` equal to the byte count means one byte per character, which is what allows a split.
// The check for empty text also keeps spans apart: text follows each new span, so no two begin at
// the same byte.
void LogReader::Builder::append(std::string_view text, LogStyle style, std::size_t columns, std::vector<LogLine>& out) {
  if (dropping_ || text.empty()) {
    return;
  }
  // The subtraction cannot wrap, since text_ stays within the limit until cut adds its mark. Text
  // that fills the line exactly is kept uncut; with 4 bytes left, a plain run of 10 keeps 4 and is
  // then cut.
  if (text.size() > line_limit_ - text_.size()) {
    // Plain text fills the line up to the limit; a mark or a character is not split.
    if (style.mark == LogMark::None && text.size() == columns) {
      text = text.substr(0, line_limit_ - text_.size());
    } else {
      text = {};
    }
    if (!text.empty()) {
      // The shortened text fits, so this goes one level deep.
      append(text, style, text.size(), out);
    }
    cut(out);
    return;
  }
  const LogStyle current = spans_.empty() ? LogStyle{} : spans_.back().style;
  if (style != current) {
    // The last two spans are kept back: one that goes back to the default style for the rest
    // of a line with too many changes, and one for the cut mark.
    if (spans_.size() + 2 < max_log_spans) {
      spans_.push_back(LogSpan{static_cast<std::uint32_t>(text_.size()), style});
    } else if (spans_.size() + 2 == max_log_spans && current != LogStyle{}) {
      spans_.push_back(LogSpan{static_cast<std::uint32_t>(text_.size()), LogStyle{}});
    }
  }
  text_ += text;
  columns_ += columns;
}

void LogReader::Builder::end_line(std::vector<LogLine>& out) {
  flush_pending(out);
  if (dropping_) {
    // The line was cut while its last bytes were shown, and handed out then.
    dropping_ = false;
    return;
  }
  // An empty line is handed out too, unlike in finish, where empty text means that no line was
  // begun.
  hand_out(out);
}

void LogReader::Builder::cut(std::vector<LogLine>& out) {
  const std::string text = " [cut at " + size_text(line_limit_) + "]";
  LogStyle style = style_;
  style.mark = LogMark::Cut;
  if (spans_.size() < max_log_spans && (spans_.empty() || spans_.back().style != style)) {
    spans_.push_back(LogSpan{static_cast<std::uint32_t>(text_.size()), style});
  }
  // Added directly, not through append, which would find the line full and call cut again. The
  // text handed out may therefore be longer than the limit by this mark.
  text_ += text;
  hand_out(out);
  // Any half-read sequence belongs to the dropped part, so its state is cleared along with this.
  // style_ stays: the next line starts in the colour in force at the cut, and SGR codes in the
  // dropped part have no effect.
  dropping_ = true;
  pending_cr_ = false;
  utf8_need_ = 0;
  utf8_have_ = 0;
  escape_ = Escape::None;
  escape_bytes_.clear();
}

void LogReader::Builder::hand_out(std::vector<LogLine>& out) {
  // Copies of exactly the line's size; the builder's own buffers are used again.
  out.push_back(LogLine{source_, std::string(text_), std::vector<LogSpan>(spans_.begin(), spans_.end())});
  text_.clear();
  spans_.clear();
  columns_ = 0;
}

LogReader::LogReader(bool tty, std::size_t line_limit)
    : tty_(tty),
      line_limit_(line_limit),
      stdout_(LogSource::Stdout, line_limit),
      stderr_(LogSource::Stderr, line_limit) {}

bool LogReader::feed(std::string_view bytes, std::vector<LogLine>& out) {
  if (!failure_.empty()) {
    return false;
  }
  // Terminal output has no frames, so stderr_ stays empty in this mode.
  if (tty_) {
    stdout_.feed(bytes, out);
    return true;
  }
  while (!bytes.empty()) {
    if (payload_left_ == 0) {
      // A header may arrive over several calls; header_have_ remembers how much of it is there.
      const std::size_t take = std::min(header_.size() - header_have_, bytes.size());
      std::copy_n(bytes.begin(), take, header_.begin() + static_cast<std::ptrdiff_t>(header_have_));
      header_have_ += take;
      bytes.remove_prefix(take);
      if (header_have_ < header_.size()) {
        break;
      }
      header_have_ = 0;
      if (header_[1] != 0 || header_[2] != 0 || header_[3] != 0) {
        fail("invalid log stream: a frame header without its three zero bytes");
        return false;
      }
      switch (header_[0]) {
        case 0:
        case 1:
          payload_ = Payload::Stdout;
          break;
        case 2:
          payload_ = Payload::Stderr;
          break;
        case 3:
          payload_ = Payload::DaemonError;
          daemon_error_.clear();
          break;
        default:
          fail("invalid log stream: a frame of stream " + std::to_string(header_[0]));
          return false;
      }
      // Bytes 0, 0, 1, 0x2C give 300. A length of 0 leaves payload_left_ at 0, so the next round
      // reads another header.
      payload_left_ = static_cast<std::uint32_t>(header_[4]) << 24U | static_cast<std::uint32_t>(header_[5]) << 16U |
                      static_cast<std::uint32_t>(header_[6]) << 8U | header_[7];
    } else {
      const std::size_t take = std::min<std::size_t>(payload_left_, bytes.size());
      const std::string_view payload = bytes.substr(0, take);
      switch (payload_) {
        case Payload::Stdout:
          stdout_.feed(payload, out);
          break;
        case Payload::Stderr:
          stderr_.feed(payload, out);
          break;
        case Payload::DaemonError:
          // Past the maximum nothing more is stored, but the bytes are still counted off below, so
          // the end of the frame is found.
          daemon_error_ += payload.substr(0, max_daemon_error_bytes - std::min(max_daemon_error_bytes, daemon_error_.size()));
          break;
      }
      payload_left_ -= static_cast<std::uint32_t>(take);
      bytes.remove_prefix(take);
    }
    // Stands after both branches so that an error frame with an empty payload, complete with its
    // header, is caught as well.
    if (payload_left_ == 0 && header_have_ == 0 && payload_ == Payload::DaemonError) {
      // Its message as one line of text.
      std::vector<LogLine> lines;
      // A separate Builder turns control characters and colour codes into plain text without
      // touching the partial line in stderr_.
      Builder words(LogSource::Stderr, max_daemon_error_bytes);
      words.feed(daemon_error_, lines);
      words.finish(lines);
      std::string message;
      for (const auto& line : lines) {
        message += (message.empty() ? "" : " ") + line.text;
      }
      fail("error from the Docker daemon in the log stream: " + message);
      return false;
    }
  }
  return true;
}

// After a failure the partial lines of both streams are not handed out; lines completed before it
// are already in the caller's vector.
void LogReader::finish(std::vector<LogLine>& out) {
  if (!failure_.empty()) {
    return;
  }
  stdout_.finish(out);
  stderr_.finish(out);
}

// A non-empty failure_ is itself the failed state that feed and finish test, so `why` must not be
// empty.
void LogReader::fail(std::string why) { failure_ = std::move(why); }

}  // namespace zarured::wire
