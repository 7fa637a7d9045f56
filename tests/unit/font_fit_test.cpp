#include "window/font_fit.h"

#include <gtest/gtest.h>

namespace quorvi {
namespace {

// Each character takes size/10 pixels, the line 1.5 times that.
TextExtent Measure(const CaptionBox& box, int size) {
  return {static_cast<int>(box.text.size()) * size / 10, size * 15 / 100};
}

TEST(FitFontSize, ShrinksUntilTheWidestAndTallestTextFit) {
  const std::vector<CaptionBox> boxes = {{ControlKind::Label, "abcd", 40, 20},
                                         {ControlKind::PushButton, "abcdefgh", 70, 20},
                                         {ControlKind::ListBox, "", 1, 1}};
  EXPECT_EQ(FitFontSize(boxes, 90, 60, Measure), 85);  // 8 chars at 8.5 pt: 68 px
  EXPECT_EQ(FitFontSize(boxes, 80, 60, Measure), 80);  // already fits: unchanged
  const std::vector<CaptionBox> low = {{ControlKind::Label, "a", 100, 9}};
  EXPECT_EQ(FitFontSize(low, 90, 60, Measure), 65);  // height decides: 6.5 pt is 9 px
  const std::vector<CaptionBox> never = {{ControlKind::Label, "too long for any size", 5, 50}};
  EXPECT_EQ(FitFontSize(never, 90, 60, Measure), 60);
}

}  // namespace
}  // namespace quorvi
