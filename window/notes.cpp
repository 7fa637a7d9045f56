// SPDX-License-Identifier: MIT
#include "window/notes.h"

#include <charconv>
#include <cmath>
#include <string>

namespace quorvi {
namespace {

// Turns a key press or release into one packed MIDI message and sends it. NoteKeys::Send passes
// the channel box's current text to BuildNoteMessage, which has ReadChannel turn it into 0 to 15.
// The word is complete before the device is addressed, so a bad channel or key throws out of the
// handler and nothing is sent.
std::uint32_t ReadChannel(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  const auto last = text.find_last_not_of(' ');
  if (first == std::string_view::npos) throw ConversionError("channel \"\" is not a number");
  const std::string_view digits = text.substr(first, last - first + 1);
  double value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  const std::string quoted = "channel \"" + std::string(text) + "\"";
  if (ec == std::errc::result_out_of_range) throw OverflowError(quoted + " is out of range");
  // Parsing must use up the whole trimmed text: "3x" stops at the x and is refused here.
  if (ec != std::errc() || end != digits.data() + digits.size() || std::isnan(value))
    throw ConversionError(quoted + " is not a number");
  // "2.5" and "inf" parse as numbers, so they fail here as OverflowError; "3.0" passes and gives
  // 2.
  if (!(value >= 1 && value <= 16) || value != std::floor(value))
    throw OverflowError(quoted + " is not a whole number from 1 to 16");
  return static_cast<std::uint32_t>(value) - 1;
}

}  // namespace

std::uint32_t BuildNoteMessage(std::string_view kind, std::string_view channelText,
                               std::int16_t keyIndex) {
  std::uint32_t status = 0;
  if (kind == "9")
    status = 0x90;
  else if (kind == "8")
    status = 0x80;
  else
    throw ConversionError("message kind \"" + std::string(kind) + "\" is not 8 or 9");
  status |= ReadChannel(channelText);
  if (keyIndex < 0 || keyIndex > 127)
    throw OverflowError("key " + std::to_string(keyIndex) + " is not a note from 0 to 127");
  constexpr std::uint32_t velocity = 0x7F;
  // Status lowest, then note, then velocity: kind "9", channel "1", key 5 give 0x7F0590.
  return velocity << 16 | static_cast<std::uint32_t>(keyIndex) << 8 | status;
}

void NoteKeys::Command1_MouseDown(std::int16_t Index, int, int, float, float) { Send("9", Index); }

void NoteKeys::Command1_MouseUp(std::int16_t Index, int, int, float, float) { Send("8", Index); }

void NoteKeys::Send(std::string_view kind, std::int16_t Index) {
  const std::uint32_t word = BuildNoteMessage(kind, Combo1_.Text(), Index);
  // No device open is not an error here: the word goes out on handle 0.
  connection_.midi().midiOutShortMsg(connection_.CurrentHandle(), word);
}

}  // namespace quorvi
