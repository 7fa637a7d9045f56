// SPDX-License-Identifier: MIT
#pragma once
// A MIDI service that lists nothing and returns at once: what is measured is the
// program's own path, not a driver.

#include "midi/output_service.h"

namespace quorvi {

class NullMidi : public MidiOutputService {
 public:
  std::uint32_t midiOutGetNumDevs() override { return 0; }
  MMRESULT midiOutGetDevCapsA(MidiDeviceId, MidiOutCaps&) override { return 2; }
  MMRESULT midiOutOpen(OutDevHandle*, MidiDeviceId) override { return 2; }
  MMRESULT midiOutClose(OutDevHandle) override { return 0; }
  MMRESULT midiOutGetErrorTextA(MMRESULT, std::string&) override { return 0; }
  MMRESULT midiOutShortMsg(OutDevHandle, std::uint32_t word) override {
    sent += word;
    return 0;
  }
  std::uint64_t sent = 0;
};

}  // namespace quorvi
