// A container's log turned into display lines (wire::LogReader), without I/O.

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_lines.hpp"
#include "wire/log_reader.hpp"

namespace zarured::wire {
namespace {

using test::log_frame;
using test::shown;

struct Outcome {
  std::vector<std::string> lines;
  std::string failure;
};

// Feeds `pieces` one by one, then ends the body; checks every line's promises on the way.
Outcome read_all(const test::LogCase& c, const std::vector<std::string>& pieces) {
  LogReader reader(c.tty, c.line_limit);
  std::vector<LogLine> lines;
  for (const auto& piece : pieces) {
    if (!reader.feed(piece, lines)) {
      break;
    }
  }
  reader.finish(lines);
  for (const auto& line : lines) {
    EXPECT_EQ(test::broken_promise(line), "") << shown(line);
    EXPECT_LE(line.text.size(), c.line_limit + 32) << shown(line);
  }
  return {shown(lines), reader.failure()};
}

TEST(LogReader, FramingCasesGiveTheirLinesHoweverTheBytesAreSplit) {
  for (const auto& c : test::log_cases()) {
    SCOPED_TRACE(c.what);
    std::string whole;
    for (const auto& piece : c.pieces) {
      whole += piece;
    }
    std::vector<std::string> bytes;
    for (const char byte : whole) {
      bytes.emplace_back(1, byte);
    }
    for (const auto& [how, pieces] : {std::pair{"as they come", c.pieces}, std::pair{"in one piece", std::vector{whole}},
                                      std::pair{"byte by byte", bytes}}) {
      SCOPED_TRACE(how);
      const Outcome got = read_all(c, pieces);
      EXPECT_EQ(got.lines, c.lines);
      EXPECT_EQ(got.failure, c.failure);
    }
  }
}

TEST(LogReader, ALineComesWithTheReadThatEndsItAndACutLineAtOnce) {
  LogReader reader(false, 10);
  std::vector<LogLine> lines;
  ASSERT_TRUE(reader.feed(log_frame(1, "first"), lines));
  ASSERT_TRUE(reader.feed(log_frame(2, "err"), lines));
  EXPECT_TRUE(lines.empty());
  // The "\n" alone, in a frame of its own.
  ASSERT_TRUE(reader.feed(log_frame(1, "\n"), lines));
  EXPECT_EQ(shown(lines), (std::vector<std::string>{"1:first"}));
  // A line past the limit comes as soon as it is seen to be, long before its end.
  ASSERT_TRUE(reader.feed(log_frame(1, "0123456789") + log_frame(1, "abc"), lines));
  EXPECT_EQ(shown(lines), (std::vector<std::string>{"1:first", "1:0123456789{cut| [cut at 10 bytes]}"}));
  // Megabytes more of it are dropped unread, and the next line is whole.
  const std::string more(1 << 20, 'z');
  ASSERT_TRUE(reader.feed(log_frame(1, more) + log_frame(1, "z\nnext\n"), lines));
  ASSERT_TRUE(reader.feed(log_frame(2, "\n"), lines));
  EXPECT_EQ(shown(lines), (std::vector<std::string>{"1:first", "1:0123456789{cut| [cut at 10 bytes]}", "1:next", "2:err"}));
}

TEST(LogReader, PastTheBoundOfStyleChangesTheRestIsPlainAndTheMarksStillShow) {
  std::string flicker;
  for (std::size_t i = 0; i < 2 * max_log_spans; ++i) {
    flicker += (i % 2 == 0 ? "\x1B[31m" : "\x1B[32m") + std::string("ab\x01");
  }
  LogReader reader(false, 4 * 1024);
  std::vector<LogLine> lines;
  ASSERT_TRUE(reader.feed(log_frame(1, flicker + std::string(4096, 'x') + "\n"), lines));
  ASSERT_EQ(lines.size(), 1U);
  const LogLine& line = lines[0];
  EXPECT_EQ(test::broken_promise(line), "");
  EXPECT_LE(line.spans.size(), max_log_spans);
  // Every character is still there, the control bytes still written visibly, and the cut keeps
  // its mark.
  EXPECT_EQ(line.text.substr(0, 8), "ab^Aab^A");
  EXPECT_TRUE(line.text.ends_with(" [cut at 4 KiB]")) << line.text.substr(line.text.size() - 40);
  ASSERT_EQ(line.spans.size(), max_log_spans);
  EXPECT_EQ(line.spans[max_log_spans - 2].style, LogStyle{});
  EXPECT_EQ(line.spans.back().style.mark, LogMark::Cut);
}

TEST(LogReader, AnEscapeSequenceTooLongForAnSgrCodeShowsAsText) {
  const std::string digits(max_escape_bytes + 10, '1');
  LogReader reader(true);
  std::vector<LogLine> lines;
  ASSERT_TRUE(reader.feed("\x1B[" + digits + "mx\n", lines));
  ASSERT_EQ(lines.size(), 1U);
  EXPECT_EQ(shown(lines[0]), "1:{ctl|^[}[" + digits + "mx");
}

TEST(LogReader, AnErrorOfTheDaemonComesOnOneLineWithinItsBound) {
  LogReader reader(false);
  std::vector<LogLine> lines;
  EXPECT_FALSE(reader.feed(log_frame(3, "line one\nline\ttwo" + std::string(5000, 'e')), lines));
  EXPECT_TRUE(lines.empty());
  const std::string& failure = reader.failure();
  EXPECT_TRUE(failure.starts_with("error from the Docker daemon in the log stream: line one line    twoeee")) << failure;
  EXPECT_LE(failure.size(), 1100U);
  // Nothing more is taken.
  EXPECT_FALSE(reader.feed(log_frame(1, "late\n"), lines));
  reader.finish(lines);
  EXPECT_TRUE(lines.empty());
}

TEST(LogLine, MemoryCountsTheRecordAndItsHeapBlocks) {
  LogLine empty;
  EXPECT_EQ(memory_bytes(empty), sizeof(LogLine));
  LogLine text{LogSource::Stdout, std::string(100, 'a'), {}};
  text.text.shrink_to_fit();
  // 101 bytes with malloc's size word, in steps of 16.
  EXPECT_EQ(memory_bytes(text), sizeof(LogLine) + 112);
  LogLine spans{LogSource::Stderr, "short", {LogSpan{0, LogStyle{}}, LogSpan{1, LogStyle{}}}};
  spans.spans.shrink_to_fit();
  EXPECT_EQ(memory_bytes(spans), sizeof(LogLine) + 32);
}

TEST(LogLine, PaletteIsXtermS) {
  const struct {
    std::uint8_t index;
    std::uint32_t rgb;
  } cases[] = {{0, 0x000000}, {1, 0xcd0000}, {9, 0xff0000}, {15, 0xffffff}, {16, 0x000000},
               {196, 0xff0000}, {208, 0xff8700}, {231, 0xffffff}, {232, 0x080808}, {255, 0xeeeeee}};
  for (const auto& c : cases) {
    EXPECT_EQ(palette_rgb(c.index), c.rgb) << int(c.index);
  }
}

}  // namespace
}  // namespace zarured::wire
