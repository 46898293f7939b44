/*
 * Checks the channel from both ends: values arrive in the order one sender sent them, and a send
 * with no receiver left gives its value back. On an empty queue try_recv answers Empty while a
 * sender lives and Disconnected once none does.
 */
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "app/channel.hpp"

namespace zarured::app {
namespace {

TEST(Channel, DeliversInSendingOrderThenReportsEmpty) {
  auto [tx, rx] = make_channel<int>();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(tx.send(i).queued());
  }
  for (int i = 0; i < 3; ++i) {
    auto got = rx.try_recv();
    ASSERT_TRUE(std::holds_alternative<int>(got));
    EXPECT_EQ(std::get<int>(got), i);
  }
  EXPECT_TRUE(std::holds_alternative<Empty>(rx.try_recv()));
}

TEST(Channel, SendAfterReceiverIsGoneHandsTheValueBack) {
  auto channel = make_channel<std::string>();
  Sender<std::string> tx = channel.tx;
  { auto gone = std::move(channel.rx); }
  auto back = tx.send("payload");
  ASSERT_FALSE(back.queued());
  ASSERT_TRUE(back.returned);
  EXPECT_EQ(*back.returned, "payload");
}

TEST(Channel, DisconnectedOnlyWhenEmptyAndEverySenderIsGone) {
  auto channel = make_channel<int>();
  auto rx = std::move(channel.rx);
  {
    // Two senders exist here: this copy and the one inside channel. Moving channel into last
    // destroys the latter at once and tx goes at the end of the outer block, so only the queued 7
    // stands before Disconnected.
    Sender<int> tx = channel.tx;
    ASSERT_TRUE(tx.send(7).queued());
    { auto last = std::move(channel); }
  }
  // What was sent before the senders went away is still delivered.
  auto first = rx.try_recv();
  ASSERT_TRUE(std::holds_alternative<int>(first));
  EXPECT_TRUE(std::holds_alternative<Disconnected>(rx.try_recv()));
}

TEST(Channel, KeepsEachSendersOrderUnderConcurrentSenders) {
  auto [tx, rx] = make_channel<std::pair<int, int>>();
  constexpr int per_sender = 2000;
  std::vector<std::thread> senders;
  for (int s = 0; s < 4; ++s) {
    // Each thread owns a copy of the sender, and order is expected per sender only.
    senders.emplace_back([tx = tx, s] {
      for (int i = 0; i < per_sender; ++i) {
        (void)tx.send({s, i});
      }
    });
  }
  for (auto& t : senders) {
    t.join();
  }
  std::vector<int> next(4, 0);
  int received = 0;
  for (;;) {
    auto got = rx.try_recv();
    // The outer tx still lives and every thread has been joined, so the first answer without a
    // value means the queue is drained.
    if (!std::holds_alternative<std::pair<int, int>>(got)) {
      break;
    }
    auto [s, i] = std::get<std::pair<int, int>>(got);
    EXPECT_EQ(i, next[s]++);
    ++received;
  }
  EXPECT_EQ(received, 4 * per_sender);
}

}  // namespace
}  // namespace zarured::app
