// SPDX-License-Identifier: MIT
#pragma once
// MIDI output over the platform's own winmm.dll: a thin pass-through that turns
// the system's ANSI code page into UTF-8.

#include <string>
#include <string_view>

#include "midi/output_service.h"

namespace quorvi {

class WinmmOutputService : public MidiOutputService {
 public:
  std::uint32_t midiOutGetNumDevs() override;
  MMRESULT midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) override;
  MMRESULT midiOutOpen(OutDevHandle* handle, MidiDeviceId id) override;
  MMRESULT midiOutClose(OutDevHandle handle) override;
  MMRESULT midiOutGetErrorTextA(MMRESULT code, std::string& text) override;
  MMRESULT midiOutShortMsg(OutDevHandle handle, std::uint32_t word) override;
};

// The characters of a fixed-size ANSI field before its first NUL, as UTF-8.
std::string AnsiFieldToUtf8(const char* field, std::size_t size);

// A destination's name from the record's 32-byte field: the characters before its first
// NUL, at most 31, the field's last byte being the NUL's place.
std::string ProductName(const char (&field)[32]);

}  // namespace quorvi
