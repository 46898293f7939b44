#include "ui/pointer_buttons.hpp"

#include <gtest/gtest.h>

namespace zarured::ui {
namespace {

TEST(PointerButtons, EachFrameSeesTheOldestClickEventWhereItHappened) {
  PointerButtons buttons;
  EXPECT_EQ(buttons.next_frame(), std::nullopt);  // nothing waits: the pointer as it is
  // A click on a button, then the pointer moved away, all between two frames.
  const ButtonEvent press{.button = 0, .down = true, .x = 30.0F, .y = 45.0F};
  const ButtonEvent release{.button = 0, .down = false, .x = 30.0F, .y = 45.0F};
  buttons.add(press);
  buttons.add(release);
  EXPECT_EQ(buttons.next_frame(), press);  // down, on the button
  EXPECT_TRUE(buttons.waiting());
  EXPECT_EQ(buttons.next_frame(), release);  // up, still on it: the button fires
  EXPECT_FALSE(buttons.waiting());
  EXPECT_EQ(buttons.next_frame(), std::nullopt);
}

}  // namespace
}  // namespace zarured::ui
