// SPDX-License-Identifier: MIT
#pragma once
// Fills any list control with the MIDI output destinations that answer.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "midi/output_service.h"
#include "midi/visible_text.h"

namespace quorvi {

template <typename L>
concept DeviceList = requires(L& list, const std::string& text, int index, std::int32_t value) {
  list.Clear();
  list.AddItem(text);
  { list.NewIndex() } -> std::convertible_to<int>;
  list.ItemData(index, value);
};

// A destination's name as the record holds it: the characters before its first NUL, shown
// as they would print, never as they would steer the text.
inline std::string ShownName(const MidiOutCaps& caps) {
  const std::string_view name = caps.szPname;
  return VisibleText(name.substr(0, name.find('\0')));
}

// Mapper first, then devices 0..n-1 in order; each entry carries its MidiDeviceId.
// A destination whose query fails is left out; nothing gets selected.
template <DeviceList L>
void ListOutputDevices(MidiOutputService& midi, L& list) {
  MidiOutCaps caps;  // one record for every query
  list.Clear();
  if (midi.midiOutGetDevCapsA(kMidiMapper, caps) == kMidiNoError) {
    list.AddItem(ShownName(caps));
    list.ItemData(list.NewIndex(), kMidiMapper);
  }
  // Wide counter: any count the platform reports is walked without overflow;
  // ids past the largest MidiDeviceId cannot be named and are not asked for.
  const std::uint32_t n = midi.midiOutGetNumDevs();
  for (std::uint32_t i = 0; i < n && i <= static_cast<std::uint32_t>(INT32_MAX); ++i) {
    const auto id = static_cast<MidiDeviceId>(i);
    if (midi.midiOutGetDevCapsA(id, caps) != kMidiNoError) continue;
    list.AddItem(ShownName(caps));
    list.ItemData(list.NewIndex(), id);
  }
}

}  // namespace quorvi
