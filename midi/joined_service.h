// SPDX-License-Identifier: MIT
#pragma once
// Two MIDI services as one: the devices of `first` come first, then those of `rest`.
// Handles, counts and result codes are mapped through; services nest.

#include <map>
#include <string>
#include <utility>

#include "midi/backend_support.h"
#include "midi/output_service.h"

namespace quorvi {

class JoinedService : public MidiOutputService {
 public:
  // Driver names appended to each side's device names ("name (JACK)") when both
  // sides list devices; empty names leave the device names alone.
  struct Labels {
    std::string first, rest;
  };

  JoinedService(MidiOutputService& first, MidiOutputService& rest, Labels labels = {})
      : first_(first), rest_(rest), labels_(std::move(labels)) {}

  std::uint32_t midiOutGetNumDevs() override;
  MMRESULT midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) override;
  MMRESULT midiOutOpen(OutDevHandle* handle, MidiDeviceId id) override;
  MMRESULT midiOutClose(OutDevHandle handle) override;
  MMRESULT midiOutGetErrorTextA(MMRESULT code, std::string& text) override;
  MMRESULT midiOutShortMsg(OutDevHandle handle, std::uint32_t word) override;

 private:
  // The service that numbers id, and the id in its own numbering.
  std::pair<MidiOutputService*, MidiDeviceId> Route(MidiDeviceId id);
  MidiOutputService* Mapper();
  // Passes result on, remembering which service a failure came from.
  MMRESULT From(MidiOutputService* service, MMRESULT result);

  MidiOutputService& first_;
  MidiOutputService& rest_;
  Labels labels_;
  std::uint32_t firstCount_ = 0;
  bool labelled_ = false;
  MidiOutputService* mapper_ = nullptr;            // the one that answered the last mapper query
  std::map<MMRESULT, MidiOutputService*> origin_;  // whose failure each code last was
  OpenDevices<std::pair<MidiOutputService*, OutDevHandle>> open_;  // each with its own handle
};

}  // namespace quorvi
