#pragma once
// Picks the largest font size at which every control's text fits its box,
// so that no caption is clipped whatever the desktop's default font.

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

// Sizes are in tenths of a point. Steps down by half a point from start;
// gives floor when nothing larger fits.
int FitFontSize(std::span<const CaptionBox> boxes, int start, int floor,
                const std::function<TextExtent(const CaptionBox&, int size)>& measure);

}  // namespace quorvi
