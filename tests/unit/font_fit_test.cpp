// SPDX-License-Identifier: MIT
#include "window/font_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace quorvi {
namespace {

// Each character takes size/10 pixels, the line 1.5 times that; spacing is not drawn.
TextExtent Measure(const CaptionBox& box, int size, double) {
  // Sizes are tenths of a point and the divisions round down: four characters at 90 measure 36 by
  // 13 pixels.
  return {static_cast<int>(box.text.size()) * size / 10, size * 15 / 100};
}

// Where the toolkit cannot close letters up (Win32's native controls): sizes only.
TEST(FitCaption, WithFixedLettersShrinksUntilTheWidestAndTallestTextFit) {
  // The empty text must be passed over; its box of 1 by 1 would otherwise force the smallest size.
  const std::vector<CaptionBox> boxes = {{ControlKind::Label, "abcd", 40, 20},
                                         {ControlKind::PushButton, "abcdefgh", 70, 20},
                                         {ControlKind::ListBox, "", 1, 1}};
  const auto fit = [](const std::vector<CaptionBox>& b, int start) {
    return FitCaption(b, start, 60, Measure, LetterSpacing::Fixed);
  };
  EXPECT_EQ(fit(boxes, 90), (CaptionFont{85, 0}));  // 8 chars at 8.5 pt: 68 px
  EXPECT_EQ(fit(boxes, 80), (CaptionFont{80, 0}));  // already fits: unchanged
  // Size 66 would also give 9 pixels (990 / 100), but sizes fall in steps of 5, so 65 is the first
  // that fits.
  const std::vector<CaptionBox> low = {{ControlKind::Label, "a", 100, 9}};
  EXPECT_EQ(fit(low, 90), (CaptionFont{65, 0}));  // height decides: 6.5 pt is 9 px
  // 21 characters still need 126 pixels at size 60. The floor is returned although the text does
  // not fit.
  const std::vector<CaptionBox> never = {{ControlKind::Label, "too long for any size", 5, 50}};
  EXPECT_EQ(fit(never, 90), (CaptionFont{60, 0}));
}

// As above, with spacing pixels added after each character; counts the calls.
struct SpacedMeasure {
  int calls = 0;
  TextExtent operator()(const CaptionBox& box, int size, double spacing) {
    ++calls;
    const double perCharacter = size / 10.0 + spacing;
    // Rounds up, so a fraction of a pixel too much counts as too wide.
    return {static_cast<int>(std::ceil(box.text.size() * perCharacter)), size * 15 / 100};
  }
};

struct CaptionCase {
  const char* name;
  std::vector<CaptionBox> texts;
  CaptionFont want;
};

TEST(FitCaption, KeepsTheStartSizeWhereTheBoxHoldsItAndNeverGoesBelowTheFloor) {
  // Closing up is tried before shrinking, but only by a little. In 28 pixels each of four
  // characters may take 7: size 80 would need -1, which is too tight, while 75 needs -0.5. At the
  // floor that limit no longer holds: five characters in 25 pixels get -2 at size 70.
  const CaptionCase cases[] = {
      {"fits: untouched", {{ControlKind::Label, "abcd", 36, 20}}, {90, 0}},
      {"a little too wide: the letters close up at the start size",
       {{ControlKind::PushButton, "abcdefghij", 85, 20}},
       {90, -0.5}},
      {"much too wide: the largest size that fits, its letters closed up a little",
       {{ControlKind::Label, "abcd", 28, 20}},
       {75, -0.5}},
      {"a smaller size with its letters closed up beats a smaller one still",
       {{ControlKind::Label, "abcdefghij", 73, 20}},
       {80, -0.7}},
      {"too wide even at the floor: the floor, closed up as far as it must",
       {{ControlKind::Label, "abcde", 25, 20}},
       {70, -2}},
      {"too low: spacing cannot help, the size goes",
       {{ControlKind::Label, "a", 100, 11}},
       {75, 0}},
      {"texts of one control share the font: the widest decides",
       {{ControlKind::DropDownList, "9", 16, 20}, {ControlKind::DropDownList, "16", 16, 20}},
       {85, -0.5}},
      {"empty texts ask for nothing", {{ControlKind::Label, "", 1, 1}}, {90, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SpacedMeasure measure;
    const CaptionFont got = FitCaption(c.texts, 90, 70, std::ref(measure));
    EXPECT_EQ(got.size, c.want.size);
    EXPECT_NEAR(got.spacing, c.want.spacing, 0.01);
    EXPECT_LE(got.spacing, 0);
    for (const CaptionBox& t : c.texts) {
      if (t.text.empty()) continue;
      // The tolerance above could hide a spacing slightly too wide, so the result is measured
      // again and has to fit exactly.
      const TextExtent need = measure(t, got.size, got.spacing);
      EXPECT_LE(need.width, t.width) << t.text;
      EXPECT_LE(need.height, t.height) << t.text;
    }
  }
}

TEST(FitCaption, AFittingCaptionIsMeasuredOnce) {
  SpacedMeasure measure;
  const std::vector<CaptionBox> texts = {{ControlKind::PushButton, "Connect", 100, 20}};
  // std::ref makes the calls count in this object; a copy would leave its counter at 0.
  EXPECT_EQ(FitCaption(texts, 90, 70, std::ref(measure)), (CaptionFont{90, 0}));
  EXPECT_EQ(measure.calls, 1);
}

}  // namespace
}  // namespace quorvi
