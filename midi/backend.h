// SPDX-License-Identifier: MIT
#pragma once
// What a MIDI backend offers behind the program's winmm-shaped service: the same
// operations, each failure returned together with its reason.

#include <cstdint>
#include <functional>
#include <string>

#include "midi/output_service.h"

namespace quorvi {

// A result and what it means: the code the program's callers see, and the reason to
// show for it (empty: the code's shared text).
struct MidiStatus {
  MMRESULT code = kMidiNoError;
  std::string text;
  bool ok() const { return code == kMidiNoError; }
};
inline MidiStatus Failed(MMRESULT code, std::string text = {}) { return {code, std::move(text)}; }

class MidiBackend {
 public:
  virtual ~MidiBackend() = default;

  // Number of destinations; also the moment a backend may take its snapshot.
  virtual std::uint32_t Count() = 0;
  virtual MidiStatus Caps(MidiDeviceId id, MidiOutCaps& caps) = 0;
  // Opens without a callback; on failure handle is left 0.
  virtual MidiStatus Open(OutDevHandle& handle, MidiDeviceId id) = 0;
  virtual MidiStatus Close(OutDevHandle handle) = 0;
  // Never waits. A code only: nobody is shown why a word was not sent.
  virtual MMRESULT Send(OutDevHandle handle, std::uint32_t word) = 0;
  // As MidiOutputService's: a failure after the open, told once, and who is woken for it.
  virtual void WatchLateFailures(std::function<void()> /*wake*/) {}
  virtual MidiStatus LateFailure(OutDevHandle /*handle*/) { return {}; }
  // As MidiOutputService's: what its waits on the GUI thread run meanwhile.
  virtual void WhileWaiting(WaitHook /*hook*/) {}
};

// The name of a backend's own port that other programs connect to.
inline std::string VirtualOutputName(const std::string& clientName) {
  return clientName + " virtual output";
}
// A destination's name with the driver it belongs to, where several contribute.
inline std::string WithDriver(const std::string& name, const std::string& driver) {
  return name + " (" + driver + ")";
}

}  // namespace quorvi
