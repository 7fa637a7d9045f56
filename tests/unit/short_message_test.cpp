// SPDX-License-Identifier: MIT
#include "midi/short_message.h"

#include <gtest/gtest.h>

namespace quorvi {
namespace {

// The low byte alone decides how many bytes a packed word sends: 0x0005C2 gives 2 and 0x0102F2
// gives 3, while a low byte below 0x80, or 0xF0, 0xF4, 0xF5 or 0xF7, gives 0.
TEST(ShortMessageLength, FollowsTheStatusByte) {
  const std::pair<std::uint32_t, std::size_t> cases[] = {
      {0x7F0391, 3}, {0x7F0381, 3}, {0x0040B0, 3}, {0x0000E5, 3}, {0x0005C2, 2}, {0x0040D0, 2},
      {0x0001F1, 2}, {0x0003F3, 2}, {0x0102F2, 3}, {0x0000F6, 1}, {0x0000F8, 1}, {0x0000FF, 1},
      {0x00007F, 0}, {0x7F0300, 0}, {0x0000F0, 0}, {0x0000F7, 0}, {0x0000F4, 0}, {0x0000F5, 0},
  };
  for (auto [word, length] : cases) EXPECT_EQ(ShortMessageLength(word), length) << std::hex << word;
}

}  // namespace
}  // namespace quorvi
