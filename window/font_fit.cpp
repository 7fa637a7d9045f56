#include "window/font_fit.h"

#include <algorithm>

namespace quorvi {
namespace {

constexpr int kStep = 5;  // half a point

// The largest share of its need that the tightest box can give: 1 when all fit.
double TightestShare(std::span<const CaptionBox> boxes, int size,
                     const std::function<TextExtent(const CaptionBox&, int size)>& measure) {
  double share = 1;
  for (const CaptionBox& box : boxes) {
    if (box.text.empty()) continue;
    const TextExtent need = measure(box, size);
    if (need.width > box.width) share = std::min(share, double(box.width) / need.width);
    if (need.height > box.height) share = std::min(share, double(box.height) / need.height);
  }
  return share;
}

}  // namespace

int FitFontSize(std::span<const CaptionBox> boxes, int start, int floor,
                const std::function<TextExtent(const CaptionBox&, int size)>& measure) {
  // Text grows about linearly with the size: start from that estimate, so that
  // few sizes need measuring, then step down until everything fits.
  int size = start;
  const double share = TightestShare(boxes, size, measure);
  if (share >= 1) return size;
  // One step above the estimate, since glyph widths round and grow unevenly.
  const int estimate = (static_cast<int>(start * share) + kStep - 1) / kStep * kStep;
  size = std::min(start - kStep, estimate + kStep);
  for (; size > floor; size -= kStep)
    if (TightestShare(boxes, size, measure) >= 1) return size;
  return floor;
}

}  // namespace quorvi
