// The bounded line store of a container's log (app::LogStore).

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/log_store.hpp"
#include "support/log_lines.hpp"
#include "wire/log_reader.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zarured::app {
namespace {

// Lines whose texts are consecutive numbers, so that a test can tell which survived: numbered(3,
// 3) gives "3", "4", "5". Dots pad a text up to `length`; a longer number is not cut.
std::vector<wire::LogLine> numbered(std::size_t from, std::size_t count, std::size_t length = 0) {
  std::vector<wire::LogLine> lines;
  for (std::size_t i = from; i < from + count; ++i) {
    std::string text = std::to_string(i);
    text.resize(std::max(length, text.size()), '.');
    lines.push_back(wire::LogLine{wire::LogSource::Stdout, std::move(text), {}});
  }
  return lines;
}

// What the store shows, one text per line.
std::vector<std::string> texts(const LogStore& store) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < store.size(); ++i) {
    out.push_back(test::shown(store[i]));
  }
  return out;
}

TEST(LogStore, KeepsTheNewestLinesAndOneNoticeOfHowManyWent) {
  LogStore store(3, 1 << 20);
  store.append(numbered(1, 2));
  EXPECT_EQ(texts(store), (std::vector<std::string>{"1:1", "1:2"}));
  EXPECT_EQ(store.dropped(), 0U);
  // Five lines against a bound of three: 1 and 2 go. The notice comes on top of the bound, so the
  // store shows four entries.
  store.append(numbered(3, 3));
  EXPECT_EQ(texts(store), (std::vector<std::string>{"1:{note|2 earlier lines dropped}", "1:3", "1:4", "1:5"}));
  // A batch larger than the bound: only its last lines are kept.
  store.append(numbered(6, 1000));
  // The notice counts from the start, not per batch: 1,005 lines sent less the 3 kept makes 1,002.
  EXPECT_EQ(texts(store),
            (std::vector<std::string>{"1:{note|1,002 earlier lines dropped}", "1:1003", "1:1004", "1:1005"}));
  EXPECT_EQ(store.dropped(), 1002U);
  // Another container, or a larger tail: from scratch.
  store.clear();
  EXPECT_TRUE(store.empty());
  EXPECT_EQ(store.bytes(), 0U);
  store.append(numbered(1, 1));
  EXPECT_EQ(texts(store), (std::vector<std::string>{"1:1"}));
}

TEST(LogStore, KeepsWithinItsBytesWhateverTheLinesAreLike) {
  // What a line of 1,000 bytes takes, and a block of its own.
  const LogBlock one(numbered(0, 1, 1000));
  const std::size_t line_bytes = one.bytes(0, 1);
  LogStore store(1000, 3 * (one.overhead() + line_bytes));
  store.append(numbered(1, 2, 1000));
  EXPECT_EQ(store.size(), 2U);
  EXPECT_EQ(store.bytes(), one.overhead() + 2 * line_bytes);
  // Two blocks of two: one line too many; the oldest goes, its block stays for the other.
  store.append(numbered(3, 2, 1000));
  ASSERT_EQ(store.size(), 4U);
  EXPECT_EQ(test::shown(store[0]), "1:{note|1 earlier line dropped}");
  EXPECT_TRUE(test::shown(store[1]).starts_with("1:2.")) << test::shown(store[1]);
  EXPECT_EQ(store.bytes(), 2 * one.overhead() + 3 * line_bytes);
  EXPECT_EQ(store.blocks(), 2U);
  // Short lines fill the same bytes with more lines.
  store.append(numbered(5, 100));
  EXPECT_LE(store.bytes(), store.max_bytes());
  EXPECT_EQ(test::shown(store[store.size() - 1]), "1:104");
}

// A block holds its lines as they were: each text, stream and style record, and the parts they
// are drawn as, whatever the neighbours (an empty line, a line of marks, a line of one colour).
TEST(LogBlock, HoldsEachLineAsItWasWithItsDrawnParts) {
  wire::LogReader reader(false);
  std::vector<wire::LogLine> lines;
  const std::string body = test::log_frame(1, "plain\n\x1b[31mred\x1b[0m then \x1b[38;2;1;2;3mrgb\x1b[0m\n") +
                           test::log_frame(2, "\n\x01\xff tab\there\n") + test::log_frame(1, "\x1b[1mbold\x1b[0m\n");
  ASSERT_TRUE(reader.feed(body, lines));
  ASSERT_EQ(lines.size(), 5U);
  const LogBlock block(lines);
  ASSERT_EQ(block.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    const LogLineView view = block[i];
    EXPECT_EQ(test::shown(view), test::shown(lines[i]));
    EXPECT_EQ(std::vector<wire::LogSpan>(view.spans.begin(), view.spans.end()), lines[i].spans);
    const std::vector<ui::StyledSpan> drawn = styled_spans(lines[i]);
    ASSERT_EQ(view.inks.size(), drawn.size());
    for (std::size_t k = 0; k < drawn.size(); ++k) {
      EXPECT_EQ(view.inks[k].begin, drawn[k].begin);
      EXPECT_EQ(view.inks[k].ink, drawn[k].ink);
      EXPECT_EQ(view.inks[k].rgb, drawn[k].rgb);
    }
  }
  // Bold alone is drawn as the text; the red and the 24-bit colour as they are.
  EXPECT_TRUE(block[4].inks.empty());
  ASSERT_EQ(block[1].inks.size(), 3U);
  EXPECT_EQ(block[1].inks[0].rgb, wire::palette_rgb(1));
  EXPECT_EQ(block[1].inks[2].rgb, 0x010203U);
  EXPECT_EQ(block.bytes(0, block.size()), block.bytes(0, 2) + block.bytes(2, block.size()));
  // A batch longer than a block holds is cut where one ends.
  const std::vector<wire::LogLine> many = numbered(0, LogBlock::max_lines + 5);
  EXPECT_EQ(block_length(many), LogBlock::max_lines);
  EXPECT_EQ(LogBlock(many).size(), LogBlock::max_lines);
  EXPECT_EQ(block_length(std::span<const wire::LogLine>(many).first(3)), 3U);
}

// Lines go oldest first, the line bound exact; a block goes once its last line has, whole.
TEST(LogStore, TheOldestLinesGoInBlocks) {
  LogStore store(3, 1 << 20);
  // The blocks that went, as the store hands them on whole.
  std::vector<std::size_t> handed_on;
  store.drop_into([&handed_on](LogBlock&& block) { handed_on.push_back(block.size()); });
  store.append(LogBlock(numbered(1, 2)));
  store.append(LogBlock(numbered(3, 2)));
  EXPECT_EQ(texts(store), (std::vector<std::string>{"1:{note|1 earlier line dropped}", "1:2", "1:3", "1:4"}));
  EXPECT_EQ(store.blocks(), 2U);
  store.append(LogBlock(numbered(5, 2)));
  EXPECT_EQ(texts(store), (std::vector<std::string>{"1:{note|3 earlier lines dropped}", "1:4", "1:5", "1:6"}));
  EXPECT_EQ(store.blocks(), 2U);
  // A block larger than the bound: its last lines are kept, every block before it goes.
  const LogBlock ten(numbered(7, 10));
  store.append(LogBlock(numbered(7, 10)));
  EXPECT_EQ(texts(store), (std::vector<std::string>{"1:{note|13 earlier lines dropped}", "1:14", "1:15", "1:16"}));
  EXPECT_EQ(store.blocks(), 1U);
  EXPECT_EQ(store.bytes(), ten.overhead() + ten.bytes(7, 10));
  EXPECT_EQ(handed_on, (std::vector<std::size_t>{2, 2, 2}));
  store.append(LogBlock());
  EXPECT_EQ(store.size(), 4U);
}

TEST(LogStore, NoticeWordsCountInThousands) {
  const struct {
    std::uint64_t count;
    const char* words;
  } cases[] = {{1, "1 earlier line dropped"},
               {2, "2 earlier lines dropped"},
               {999, "999 earlier lines dropped"},
               {1000, "1,000 earlier lines dropped"},
               {1234567, "1,234,567 earlier lines dropped"},
               {18446744073709551615ULL, "18,446,744,073,709,551,615 earlier lines dropped"}};
  for (const auto& c : cases) {
    EXPECT_EQ(dropped_notice(c.count), c.words);
  }
}

#if defined(__GLIBC__)
// What the heap holds now, as malloc counts it.
std::size_t heap_in_use() { return mallinfo2().uordblks; }

// bytes() is the store's own account; this test compares the bound with what malloc really hands
// out, for many tiny lines as well as for few large ones.
TEST(LogStore, TheHeapItTakesStaysWithinItsBoundUnderAFlood) {
  constexpr std::size_t max_bytes = 4 * 1024 * 1024;
  const struct {
    const char* what;
    std::size_t length;
    std::size_t batch;
  } floods[] = {{"empty lines", 0, 10'000}, {"lines of 100 bytes", 100, 1'000}, {"cut lines", 16 * 1024 + 20, 16}};
  for (const auto& flood : floods) {
    SCOPED_TRACE(flood.what);
    // Taken before the store exists, so that the peak holds only the growth since then.
    const std::size_t before = heap_in_use();
    {
      LogStore store(LogStore::default_max_lines, max_bytes);
      std::size_t peak = 0;
      for (std::size_t from = 0; from < 200'000; from += flood.batch) {
        store.append(numbered(from, flood.batch, flood.length));
        peak = std::max(peak, heap_in_use() - before);
        ASSERT_LE(store.bytes(), max_bytes);
        // One more than the line bound, for the notice.
        ASSERT_LE(store.size(), LogStore::default_max_lines + 1);
      }
      // Shows that the flood did overrun a bound; without that, the limits above would prove
      // little.
      EXPECT_GT(store.dropped(), 0U);
      // The store's bound, and a batch's worth besides (made before it is appended).
      const std::size_t batch_bytes = flood.batch * (wire::memory_bytes(numbered(0, 1, flood.length).front()) + 16);
      // Beyond the store's bound this allows one batch, with 16 bytes extra per line, and 256 KiB
      // of slack. For the cut lines a batch is 16 lines of 16,404 characters.
      EXPECT_LE(peak, max_bytes + batch_bytes + 256 * 1024) << "peak " << peak;
    }
  }
}
#endif

}  // namespace
}  // namespace zarured::app
