// SPDX-License-Identifier: MIT
#include "app/teardown_bound.h"

#include <gtest/gtest.h>

#include <thread>

namespace quorvi {
namespace {

using namespace std::chrono_literals;

// A teardown that never ends, as Qt's Wayland plugin's can: the process still ends, with
// the loop's status.
TEST(TeardownBoundDeathTest, AStuckTeardownEndsTheProcessWithTheLoopsStatus) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        TeardownBound bound;
        bound.Arm(7, 100ms);
        for (;;) std::this_thread::sleep_for(1s);
      },
      testing::ExitedWithCode(7), "");
}

// A teardown in time disarms it: the process goes on and ends as it would have.
TEST(TeardownBoundDeathTest, ATeardownInTimeLeavesTheProcessAlone) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        {
          TeardownBound bound;
          bound.Arm(7, 100ms);
        }
        std::this_thread::sleep_for(300ms);
        std::_Exit(3);
      },
      testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace quorvi
