// The command window's bottom-right corner sits on the work area's.
#include "command_window_place.h"

#include <gtest/gtest.h>

TEST(CommandWindowPlace, BottomRightOfTheWorkArea) {
  EXPECT_EQ(command_window_rect({0, 0, 1280, 1024}), (screen_rect{750, 748, 530, 276}));
  EXPECT_EQ(command_window_rect({100, 30, 1180, 970}), (screen_rect{750, 724, 530, 276}));
}
