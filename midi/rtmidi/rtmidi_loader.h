// SPDX-License-Identifier: MIT
#pragma once
// RtMidi's service from a module of its own, loaded once the ALSA sequencer is there:
// RtMidi brings libjack and the Berkeley DB with it, megabytes that a machine without
// the sequencer would carry for nothing.

#include <functional>
#include <memory>
#include <string>

#include "midi/backend.h"
#include "midi/platform/platform.h"

namespace quorvi {

class LoadedRtMidiService : public MidiBackend {
 public:
  // moduleDir: where the module is; empty: where the program's install puts it, beside
  // the running program. present: whether the sequencer can be reached now.
  explicit LoadedRtMidiService(std::string clientName = "Quorvi", std::string moduleDir = {},
                               std::function<bool()> present = AlsaSequencerPresent);
  ~LoadedRtMidiService() override;

  std::uint32_t Count() override;
  MidiStatus Caps(MidiDeviceId id, MidiOutCaps& caps) override;
  MidiStatus Open(OutDevHandle& handle, MidiDeviceId id) override;
  MidiStatus Close(OutDevHandle handle) override;
  MMRESULT Send(OutDevHandle handle, std::uint32_t word) override;

  bool Loaded() const { return real_ != nullptr; }
  // Why the module could not be loaded, empty while nothing failed.
  const std::string& LoadFailure() const { return loadFailure_; }

 private:
  // The module's service, loaded at the first call that finds the sequencer there.
  MidiBackend* Real();
  // A failure while there is no module, with the reason it could not be loaded.
  MidiStatus Absent(MMRESULT code) const { return Failed(code, loadFailure_); }

  std::string clientName_;
  std::string moduleDir_;
  std::function<bool()> present_;
  std::unique_ptr<MidiBackend> real_;
  std::string loadFailure_;
};

}  // namespace quorvi
