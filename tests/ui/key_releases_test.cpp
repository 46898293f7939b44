#include "ui/key_releases.hpp"

#include <gtest/gtest.h>

namespace zarured::ui {
namespace {

constexpr KeyEvent ctrl{.key = 341, .scancode = 37, .mods = 2};
constexpr KeyEvent a{.key = 65, .scancode = 38, .mods = 2};

TEST(KeyReleases, ReleasesAfterAPressWaitForTheNextFrameInOrder) {
  KeyReleases keys;
  // Ctrl went down in an earlier frame; A goes down, then Ctrl and A are let go before the next frame.
  EXPECT_TRUE(keys.release(KeyEvent{.key = 90}));  // nothing pressed yet: goes on at once
  keys.end_frame();
  keys.press(ctrl);
  EXPECT_TRUE(keys.end_frame().empty());
  keys.press(a);
  EXPECT_FALSE(keys.release(ctrl));
  EXPECT_FALSE(keys.release(a));
  EXPECT_TRUE(keys.holding());
  EXPECT_EQ(keys.end_frame(), (std::vector<KeyEvent>{ctrl, a}));
  // The frame after starts afresh: a release goes on at once.
  EXPECT_FALSE(keys.holding());
  EXPECT_TRUE(keys.release(KeyEvent{.key = 90}));
}

}  // namespace
}  // namespace zarured::ui
