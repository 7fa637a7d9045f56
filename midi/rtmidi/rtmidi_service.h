// SPDX-License-Identifier: MIT
#pragma once
// MIDI output over RtMidi: the ALSA sequencer on Linux, CoreMIDI on macOS. (JACK has a
// backend of its own.)

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "midi/backend.h"
#include "midi/backend_support.h"

class RtMidiOut;

namespace quorvi {

class RtMidiOutputService : public MidiBackend {
 public:
  // apis: RtMidi API numbers to ask, in order; empty means every compiled one but JACK's.
  explicit RtMidiOutputService(std::string clientName = "Quorvi", std::vector<int> apis = {});
  ~RtMidiOutputService() override;

  // Destinations as they are at this call: the snapshot that device ids refer to.
  std::uint32_t Count() override;
  MidiStatus Caps(MidiDeviceId id, MidiOutCaps& caps) override;
  MidiStatus Open(OutDevHandle& handle, MidiDeviceId id) override;
  MidiStatus Close(OutDevHandle handle) override;
  MMRESULT Send(OutDevHandle handle, std::uint32_t word) override;

  // An output object of one API whose errors land in a sink of its own.
  struct Output;

 private:
  struct Port {
    int api;
    std::string name;  // the driver's own name: the port's identity
    std::string shown;
  };
  // The drivers that answer, each with an output object to ask it through.
  std::vector<Output>& Drivers();
  MidiStatus OpenVirtual(Output& opened);
  MidiStatus OpenPort(const Port& want, Output& opened);

  std::string clientName_;
  std::vector<int> apis_;
  std::vector<Port> snapshot_;
  std::future<std::vector<Output>> connecting_;  // started with the service
  std::vector<Output> drivers_;
  OpenDevices<std::unique_ptr<RtMidiOut>> open_;
};

}  // namespace quorvi
