#pragma once
// Two MIDI services as one: the devices of `first` come first, then those of
// `rest`, whose mapper stays the mapper. Handles and counts are mapped through.

#include <utility>

#include "midi/backend_support.h"
#include "midi/output_service.h"

namespace quorvi {

class JoinedService : public MidiOutputService {
 public:
  // Result for a handle neither service gave out (the platform's invalid-handle code).
  static constexpr MMRESULT kInvalidHandle = 5;

  JoinedService(MidiOutputService& first, MidiOutputService& rest) : first_(first), rest_(rest) {}

  std::uint32_t midiOutGetNumDevs() override;
  MMRESULT midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) override;
  MMRESULT midiOutOpen(OutDevHandle* handle, MidiDeviceId id) override;
  MMRESULT midiOutClose(OutDevHandle handle) override;
  MMRESULT midiOutGetErrorTextA(MMRESULT code, std::string& text) override;
  MMRESULT midiOutShortMsg(OutDevHandle handle, std::uint32_t word) override;

 private:
  // The service that numbers id, and the id in its own numbering.
  std::pair<MidiOutputService*, MidiDeviceId> Route(MidiDeviceId id);

  MidiOutputService& first_;
  MidiOutputService& rest_;
  std::uint32_t firstCount_ = 0;
  OpenDevices<std::pair<MidiOutputService*, OutDevHandle>> open_;  // each with its own handle
};

}  // namespace quorvi
