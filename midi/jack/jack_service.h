// SPDX-License-Identifier: MIT
#pragma once
// MIDI output over libjack: one JACK client with an output port per open device, fed
// through a lock-free queue that JACK's process thread drains at the start of each cycle.
// Every libjack call that talks to the server runs on a worker of its own, so a hung
// or dead server costs the caller a bounded wait and a failure with its reason.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "midi/backend_support.h"
#include "midi/bounded_worker.h"
#include "midi/output_service.h"

namespace quorvi {

struct JackEngine;

class JackOutputService : public MidiOutputService {
 public:
  // Starts connecting to the JACK server at once, on the worker. bound: longest wait
  // for the server in any one call.
  explicit JackOutputService(std::string clientName = "Quorvi",
                             std::chrono::milliseconds bound = std::chrono::seconds(2));
  ~JackOutputService() override;

  std::uint32_t midiOutGetNumDevs() override;
  MMRESULT midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) override;
  MMRESULT midiOutOpen(OutDevHandle* handle, MidiDeviceId id) override;
  MMRESULT midiOutClose(OutDevHandle handle) override;
  MMRESULT midiOutGetErrorTextA(MMRESULT code, std::string& text) override;
  // Never waits: a word that finds the queue full or the server gone is dropped.
  MMRESULT midiOutShortMsg(OutDevHandle handle, std::uint32_t word) override;

  // Words each open device can hold between two JACK cycles.
  static constexpr std::size_t kQueueWords = 1024;

 private:
  MMRESULT NoAnswer(const std::string& what);

  std::shared_ptr<JackEngine> engine_;
  BoundedWorker worker_;
  std::vector<std::string> snapshot_;  // full names of the destinations, from the last count
  OpenDevices<std::size_t> open_;      // each with its slot in the engine
  FailureTexts failures_;
};

}  // namespace quorvi
