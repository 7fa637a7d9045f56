#include "window/font_fit.h"

namespace quorvi {

int FitFontSize(std::span<const TextBox> boxes, int start, int floor,
                const std::function<TextExtent(const TextBox&, int size)>& measure) {
  for (int size = start; size > floor; size -= 5) {
    bool fits = true;
    for (const TextBox& box : boxes) {
      if (box.text.empty()) continue;
      const TextExtent need = measure(box, size);
      if (need.width > box.width || need.height > box.height) {
        fits = false;
        break;
      }
    }
    if (fits) return size;
  }
  return floor;
}

}  // namespace quorvi
