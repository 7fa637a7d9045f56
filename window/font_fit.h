// SPDX-License-Identifier: MIT
#pragma once
// Picks font sizes at which the controls' texts fit their boxes, so that no
// caption is clipped whatever the desktop's default font.

#include <functional>
#include <span>
#include <string>

#include "window/layout.h"

namespace quorvi {

struct CaptionBox {
  ControlKind kind;
  std::string text;
  int width, height;  // pixels
};

struct TextExtent {
  int width, height;  // pixels the control needs to show the text whole
};

// How one control draws its texts: a size (tenths of a point) and the letter
// spacing in pixels, 0 or less.
struct CaptionFont {
  int size;
  double spacing;
  bool operator==(const CaptionFont&) const = default;
};

using CaptionMeasure = std::function<TextExtent(const CaptionBox&, int size, double spacing)>;

// Whether the toolkit can draw a control's text with its letters closed up.
enum class LetterSpacing { Adjustable, Fixed };

// The font for one control, whose texts all share it (sizes in tenths of a point, in
// half-point steps): start when every text fits there, else the largest size down to
// floor at which they fit, their letters closed up by at most a tenth of a text's width
// where the toolkit can. At floor the letters close up as far as they must, so that
// nothing is clipped; where they cannot, floor it is.
CaptionFont FitCaption(std::span<const CaptionBox> texts, int start, int floor,
                       const CaptionMeasure& measure,
                       LetterSpacing letters = LetterSpacing::Adjustable);

}  // namespace quorvi
