// SPDX-License-Identifier: MIT
#pragma once
// The program's MIDI service over a backend: the one place that keeps the last failure's
// reason, for midiOutGetErrorTextA to give back.

#include <utility>

#include "midi/backend.h"

namespace quorvi {

class BackendService : public MidiOutputService {
 public:
  explicit BackendService(MidiBackend& backend) : backend_(backend) {}

  std::uint32_t midiOutGetNumDevs() override { return backend_.Count(); }
  MMRESULT midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) override {
    return Keep(backend_.Caps(id, caps));
  }
  MMRESULT midiOutOpen(OutDevHandle* handle, MidiDeviceId id) override {
    *handle = 0;
    return Keep(backend_.Open(*handle, id));
  }
  MMRESULT midiOutClose(OutDevHandle handle) override { return Keep(backend_.Close(handle)); }
  // The reason of the last failure when it had this code, else the code's shared text.
  MMRESULT midiOutGetErrorTextA(MMRESULT code, std::string& text) override;
  MMRESULT midiOutShortMsg(OutDevHandle handle, std::uint32_t word) override {
    return backend_.Send(handle, word);
  }
  void WatchLateFailures(std::function<void()> wake) override {
    backend_.WatchLateFailures(std::move(wake));
  }
  MMRESULT LateFailure(OutDevHandle handle) override { return Keep(backend_.LateFailure(handle)); }
  void WhileWaiting(WaitHook hook) override { backend_.WhileWaiting(std::move(hook)); }

 private:
  MMRESULT Keep(MidiStatus status) {
    if (status.ok()) return kMidiNoError;
    last_ = std::move(status);
    return last_.code;
  }

  MidiBackend& backend_;
  MidiStatus last_;
};

}  // namespace quorvi
