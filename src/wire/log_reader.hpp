#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/log_line.hpp"

namespace zarured::wire {

// Style changes one line keeps: an honestly coloured line has a few dozen.
inline constexpr std::size_t max_log_spans = 512;
// Bytes of an escape sequence after its ESC that may still make an SGR code; a longer one is
// shown as text.
inline constexpr std::size_t max_escape_bytes = 64;
// Bytes kept of an error the daemon writes into the stream (stream 3): its message is a line.
inline constexpr std::size_t max_daemon_error_bytes = 1024;

// Turns the body of the daemon's answer to GET /containers/ID/logs, fed in pieces as they
// arrive, into display lines (log_line.hpp).
//
// Without a TTY the body is a sequence of frames, each an 8-byte header (the stream: 1 for
// stdout, 2 for stderr; three zero bytes; the payload's length, 32 bits big-endian) and its
// payload; stream 0 reads as stdout, and stream 3 carries an error of the daemon's, which
// ends the body as a failure. With a TTY the body is the terminal's raw bytes. Either way,
// lines are cut at "\n" (a "\r" just before it belongs to the line's end), however the bytes
// are split into frames and pieces, and stdout and stderr each have a line of their own in the
// making: a partial stdout line and a partial stderr line never merge. A line is handed out
// once its "\n" has come, in the order of those ends.
//
// The text a line shows: SGR codes (ESC [ ... m) set the colour and boldness of what follows
// on that stream, lines after included (background colours and other attributes are
// dropped); a tab becomes spaces up to the next multiple of 8 characters; every other control
// character, invalid UTF-8 and U+FFFD show as marks (LogMark). A line whose text would pass
// the line limit is cut there with a Cut mark and handed out at once; what follows up to its "\n"
// is dropped unread. Past max_log_spans style changes the rest of a line has the default
// style (its marks still show as their text).
class LogReader {
 public:
  // Bytes of text a line keeps: a line longer than a screen many times over is data, not
  // something to read, and a cut line costs a frame no more than a short one.
  static constexpr std::size_t default_line_limit = 16 * 1024;

  explicit LogReader(bool tty, std::size_t line_limit = default_line_limit);

  // The next bytes of the body; appends the lines they complete to `out`. Returns false, and
  // takes nothing more, once the body is seen not to be a log stream (failure() says why).
  [[nodiscard]] bool feed(std::string_view bytes, std::vector<LogLine>& out);
  // The body has ended: a last line without its "\n" is handed out too, stdout's first.
  void finish(std::vector<LogLine>& out);

  // Empty while the body reads as a log stream.
  [[nodiscard]] const std::string& failure() const noexcept { return failure_; }
  [[nodiscard]] std::size_t line_limit() const noexcept { return line_limit_; }

 private:
  // One stream's line in the making, and the state its bytes leave behind (an SGR colour, a
  // UTF-8 sequence or escape sequence cut by a frame's end).
  class Builder {
   public:
    Builder(LogSource source, std::size_t line_limit);
    void feed(std::string_view bytes, std::vector<LogLine>& out);
    void finish(std::vector<LogLine>& out);

   private:
    enum class Escape : std::uint8_t { None, Started, Csi };

    void step(unsigned char byte, std::vector<LogLine>& out);
    void text_byte(unsigned char byte, std::vector<LogLine>& out);
    void utf8_byte(unsigned char byte, std::vector<LogLine>& out);
    void escape_byte(unsigned char byte, std::vector<LogLine>& out);
    void code_point(std::uint32_t cp, std::vector<LogLine>& out);
    void flush_pending(std::vector<LogLine>& out);
    void flush_escape(std::vector<LogLine>& out);
    void apply_sgr(std::string_view parameters);
    void append(std::string_view text, LogStyle style, std::size_t columns, std::vector<LogLine>& out);
    void mark(std::string_view text, LogMark kind, std::vector<LogLine>& out);
    void end_line(std::vector<LogLine>& out);
    void cut(std::vector<LogLine>& out);
    void hand_out(std::vector<LogLine>& out);

    LogSource source_;
    std::size_t line_limit_;
    std::string text_;
    std::vector<LogSpan> spans_;
    // Characters shown so far, for tab stops.
    std::size_t columns_ = 0;
    // The colour the stream's SGR codes set; carries over to the next lines.
    LogStyle style_;
    // A line was cut: its bytes are dropped up to its "\n".
    bool dropping_ = false;
    bool pending_cr_ = false;
    // An incomplete UTF-8 sequence: its bytes so far, and its length in all (0: none).
    std::array<unsigned char, 4> utf8_{};
    std::uint8_t utf8_have_ = 0;
    std::uint8_t utf8_need_ = 0;
    Escape escape_ = Escape::None;
    // The bytes of an escape sequence after its ESC, while it may still be an SGR code.
    std::string escape_bytes_;
  };

  void fail(std::string why);

  bool tty_;
  std::size_t line_limit_;
  Builder stdout_;
  Builder stderr_;
  std::string failure_;
  // The frame header being read, and the payload bytes left of the current frame.
  std::array<unsigned char, 8> header_{};
  std::size_t header_have_ = 0;
  std::uint32_t payload_left_ = 0;
  enum class Payload : std::uint8_t { Stdout, Stderr, DaemonError };
  Payload payload_ = Payload::Stdout;
  std::string daemon_error_;
};

}  // namespace zarured::wire
