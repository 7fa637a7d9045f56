// SPDX-License-Identifier: MIT
#pragma once
// RtMidi's service from a module of its own, loaded once the ALSA sequencer is there:
// RtMidi brings libjack and the Berkeley DB with it, megabytes that a machine without
// the sequencer would carry for nothing.

#include <functional>
#include <memory>
#include <string>

#include "midi/backend_support.h"
#include "midi/drivers/drivers.h"
#include "midi/output_service.h"

namespace quorvi {

class LoadedRtMidiService : public MidiOutputService {
 public:
  // moduleDir: where the module is; empty: where the program's install puts it, beside
  // the running program. present: whether the sequencer can be reached now.
  explicit LoadedRtMidiService(std::string clientName = "Quorvi", std::string moduleDir = {},
                               std::function<bool()> present = AlsaSequencerPresent);
  ~LoadedRtMidiService() override;

  std::uint32_t midiOutGetNumDevs() override;
  MMRESULT midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) override;
  MMRESULT midiOutOpen(OutDevHandle* handle, MidiDeviceId id) override;
  MMRESULT midiOutClose(OutDevHandle handle) override;
  MMRESULT midiOutGetErrorTextA(MMRESULT code, std::string& text) override;
  MMRESULT midiOutShortMsg(OutDevHandle handle, std::uint32_t word) override;

  bool Loaded() const { return real_ != nullptr; }
  // Why the module could not be loaded, empty while nothing failed.
  const std::string& LoadFailure() const { return loadFailure_; }

 private:
  // The module's service, loaded at the first call that finds the sequencer there.
  MidiOutputService* Real();
  // A failure while there is no module, with the reason it could not be loaded.
  MMRESULT Absent(MMRESULT code);

  std::string clientName_;
  std::string moduleDir_;
  std::function<bool()> present_;
  std::unique_ptr<MidiOutputService> real_;
  std::string loadFailure_;
  FailureTexts failures_;
};

}  // namespace quorvi
