// SPDX-License-Identifier: MIT
#pragma once
// The ten note keys: a press sends Note On, the release Note Off, velocity 127.

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "midi/modMidiFunctions.h"
#include "window/toolkit.h"

namespace quorvi {

// The channel text is not a number.
struct ConversionError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A value that does not fit its byte: channel not a whole 1..16, note not 0..127.
struct OverflowError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// kind "9" (Note On) or "8" (Note Off); throws ConversionError or OverflowError.
std::uint32_t BuildNoteMessage(std::string_view kind, std::string_view channelText,
                               std::int16_t keyIndex);

class NoteKeys {
 public:
  NoteKeys(modMidiFunctions& connection, const ComboBox& channel)
      : connection_(connection), Combo1_(channel) {}

  // Only Index is looked at; the channel is read at each event.
  void Command1_MouseDown(std::int16_t Index, int Button, int Shift, float X, float Y);
  void Command1_MouseUp(std::int16_t Index, int Button, int Shift, float X, float Y);

 private:
  void Send(std::string_view kind, std::int16_t Index);

  modMidiFunctions& connection_;
  const ComboBox& Combo1_;
};

}  // namespace quorvi
