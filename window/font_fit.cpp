// SPDX-License-Identifier: MIT
#include "window/font_fit.h"

#include <algorithm>
#include <optional>

namespace quorvi {
namespace {

constexpr int kStep = 5;               // half a point
constexpr double kCloseUpShare = 0.1;  // letters close up by at most this share of a text

// A size one step above the linear estimate, since glyph widths round and grow unevenly.
int EstimateBelow(int start, double share) {
  const int estimate = (static_cast<int>(start * share) + kStep - 1) / kStep * kStep;
  return std::min(start - kStep, estimate + kStep);
}

int Characters(const std::string& text) {
  return static_cast<int>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;  // UTF-8 lead bytes
  }));
}

// What the texts need at one size with the usual spacing.
struct Probe {
  double widthShare = 1, heightShare = 1;  // as TightestShare, per direction
  double spacing = 0;                      // the closing up the widest overflow asks for
};

Probe ProbeAt(std::span<const CaptionBox> texts, int size, const CaptionMeasure& measure) {
  Probe p;
  for (const CaptionBox& t : texts) {
    if (t.text.empty()) continue;
    const TextExtent need = measure(t, size, 0);
    if (need.height > t.height)
      p.heightShare = std::min(p.heightShare, double(t.height) / need.height);
    if (need.width > t.width) {
      p.widthShare = std::min(p.widthShare, double(t.width) / need.width);
      p.spacing = std::min(p.spacing, double(t.width - need.width) / Characters(t.text));
    }
  }
  return p;
}

bool FitsAt(std::span<const CaptionBox> texts, int size, double spacing,
            const CaptionMeasure& measure) {
  return std::all_of(texts.begin(), texts.end(), [&](const CaptionBox& t) {
    if (t.text.empty()) return true;
    const TextExtent need = measure(t, size, spacing);
    return need.width <= t.width && need.height <= t.height;
  });
}

// The spacing at which the texts fit at size, if closing up by at most limit will do.
std::optional<double> SpacingAt(std::span<const CaptionBox> texts, int size, const Probe& p,
                                double limit, const CaptionMeasure& measure) {
  if (p.heightShare < 1 || p.widthShare < 1 - limit) return std::nullopt;
  if (p.widthShare >= 1) return 0.0;
  // Glyph positions round to the pixel grid: a quarter pixel more once, if need be.
  for (const double spacing : {p.spacing, p.spacing - 0.25})
    if (FitsAt(texts, size, spacing, measure)) return spacing;
  return std::nullopt;
}

}  // namespace

CaptionFont FitCaption(std::span<const CaptionBox> texts, int start, int floor,
                       const CaptionMeasure& measure, LetterSpacing letters) {
  const bool closeUp = letters == LetterSpacing::Adjustable;
  const double limit = closeUp ? kCloseUpShare : 0;
  // Text grows about linearly with the size: start from that estimate, so that few
  // sizes need measuring, then step down until everything fits.
  const Probe first = ProbeAt(texts, start, measure);
  if (auto spacing = SpacingAt(texts, start, first, limit, measure)) return {start, *spacing};
  if (start > floor) {
    // Closing up may save the size the plain estimate would give away.
    const double share = std::min(first.widthShare / (1 - limit), first.heightShare);
    for (int size = std::max(EstimateBelow(start, std::min(share, 1.0)), floor); size > floor;
         size -= kStep) {
      const Probe p = ProbeAt(texts, size, measure);
      if (auto spacing = SpacingAt(texts, size, p, limit, measure)) return {size, *spacing};
    }
  }
  if (!closeUp) return {floor, 0};
  const Probe last = ProbeAt(texts, floor, measure);
  if (auto spacing = SpacingAt(texts, floor, last, 1, measure)) return {floor, *spacing};
  return {floor, last.spacing};
}

}  // namespace quorvi
