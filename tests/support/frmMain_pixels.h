// SPDX-License-Identifier: MIT
#pragma once
// frmMain's controls at 96 DPI in pixels, worked out by hand from the twips (÷ 15),
// so that a slip in the layout table shows.

#include <string_view>

namespace quorvi::test {

struct PixelRow {
  int tabIndex;
  std::string_view name;
  int index;
  int x, y, width, height;
};

inline constexpr PixelRow kFrmMainPixels[] = {
    {0, "lstOutDevs", -1, 8, 16, 225, 56},
    {1, "Label1", -1, 8, 0, 129, 18},
    {2, "btnOpenOutputDevice", -1, 8, 80, 137, 25},
    {3, "Command1", 0, 240, 16, 60, 41},
    {4, "Command1", 1, 304, 16, 60, 41},
    {5, "Command1", 2, 368, 16, 60, 41},
    {6, "Command1", 3, 432, 16, 60, 41},
    {7, "Command1", 4, 496, 16, 60, 41},
    {8, "Command1", 5, 240, 64, 60, 41},
    {9, "Command1", 6, 304, 64, 60, 41},
    {10, "Command1", 7, 368, 64, 60, 41},
    {11, "Command1", 8, 432, 64, 60, 41},
    {12, "Command1", 9, 496, 64, 60, 41},
    {13, "Combo1", -1, 192, 81, 41, 21},
    {14, "Label2", -1, 161, 85, 25, 17},
};

}  // namespace quorvi::test
