// SPDX-License-Identifier: MIT
#pragma once
// A form's controls as one table, in twips (1440 to the inch).

#include <cstddef>
#include <span>
#include <string_view>

namespace quorvi {

enum class ControlKind { ListBox, Label, PushButton, ButtonArrayMember, DropDownList };

struct ControlRow {
  int tabIndex;
  std::string_view name;
  int index;  // member index within a button array, else -1
  ControlKind kind;
  int left, top, width, height;
  std::string_view text;
};

struct FormLayout {
  std::string_view caption;
  int clientWidth, clientHeight;
  std::span<const ControlRow> controls;
};

inline constexpr int kTwipsPerInch = 1440;

// The DPI at which one pixel is one device-independent pixel (15 twips).
inline constexpr int kBaseDpi = 96;

// Twips to pixels at dpi, rounded to the nearest pixel.
constexpr int TwipsToPixels(int twips, int dpi) {
  return (twips * dpi + kTwipsPerInch / 2) / kTwipsPerInch;
}

// Pixels at dpi to twips, for pointer positions.
constexpr float PixelsToTwips(double pixels, int dpi) {
  return static_cast<float>(pixels * kTwipsPerInch / dpi);
}

inline constexpr bool TakesFocus(ControlKind kind) { return kind != ControlKind::Label; }

// The control a label names: the one just before it in the table. nullptr for a
// row that is no label or has no control before it.
constexpr const ControlRow* LabelledControl(std::span<const ControlRow> rows,
                                            const ControlRow& label) {
  if (label.kind != ControlKind::Label) return nullptr;
  for (std::size_t i = 1; i < rows.size(); ++i)
    if (&rows[i] == &label) return TakesFocus(rows[i - 1].kind) ? &rows[i - 1] : nullptr;
  return nullptr;
}

}  // namespace quorvi
