// What a log job hands the pane waits in its mailbox (app::LogMailbox): batches merge into few
// blocks, their share of the bytes in flight goes once taken, and nothing is kept after the pane.

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "support/log_lines.hpp"

namespace zarured::app {
namespace {

jobs::LogBatch batch_of(std::size_t from, std::size_t count, const std::shared_ptr<std::atomic<std::size_t>>& in_flight) {
  jobs::LogBatch batch;
  for (std::size_t i = from; i < from + count; ++i) {
    batch.lines.push_back(wire::LogLine{i % 3 == 0 ? wire::LogSource::Stderr : wire::LogSource::Stdout,
                                        std::to_string(i), {}});
  }
  in_flight->fetch_add(count);
  batch.in_flight = jobs::LogShare(in_flight, count);
  return batch;
}

std::vector<std::string> shown(const std::vector<LogBlock>& blocks) {
  std::vector<std::string> out;
  for (const LogBlock& block : blocks) {
    for (std::size_t i = 0; i < block.size(); ++i) {
      out.push_back(test::shown(block[i]));
    }
  }
  return out;
}

TEST(LogMailbox, BatchesMergeIntoFewBlocksInOrderAndTheirShareGoesOnceTaken) {
  const auto in_flight = std::make_shared<std::atomic<std::size_t>>(0);
  LogMailbox mailbox;
  // A flood read by a job that keeps up: many batches of a few lines, then a large one.
  std::vector<std::string> expected;
  std::size_t next = 0;
  for (int b = 0; b < 3000; ++b) {
    ASSERT_TRUE(mailbox.put(batch_of(next, 3, in_flight)));
    next += 3;
  }
  ASSERT_TRUE(mailbox.put(batch_of(next, LogMailbox::merge_lines + 1, in_flight)));
  next += LogMailbox::merge_lines + 1;
  for (std::size_t i = 0; i < next; ++i) {
    expected.push_back((i % 3 == 0 ? "2:" : "1:") + std::to_string(i));
  }
  EXPECT_EQ(in_flight->load(), next);
  {
    LogMailbox::Taken taken = mailbox.take();
    EXPECT_EQ(shown(taken.blocks), expected);
    // 9,000 small lines in blocks of merge_lines, the large batch a block of its own.
    EXPECT_EQ(taken.blocks.size(), 4U);
    EXPECT_FALSE(taken.end.has_value());
    EXPECT_EQ(in_flight->load(), next);
  }
  EXPECT_EQ(in_flight->load(), 0U);
  EXPECT_TRUE(mailbox.take().blocks.empty());

  jobs::LogEnd end;
  end.kind = jobs::LogEnd::Kind::Removed;
  ASSERT_TRUE(mailbox.put(batch_of(0, 1, in_flight)));
  ASSERT_TRUE(mailbox.put(end));
  LogMailbox::Taken last = mailbox.take();
  EXPECT_EQ(shown(last.blocks), std::vector<std::string>{"2:0"});
  EXPECT_EQ(last.end, end);

  // The pane has gone: what waited goes, and nothing more is kept.
  ASSERT_TRUE(mailbox.put(batch_of(0, 5, in_flight)));
  mailbox.close();
  EXPECT_EQ(in_flight->load(), 1U);  // `last` still holds its line's share
  EXPECT_FALSE(mailbox.put(batch_of(0, 2, in_flight)));
  EXPECT_FALSE(mailbox.put(end));
  EXPECT_TRUE(mailbox.take().blocks.empty());
}

}  // namespace
}  // namespace zarured::app
