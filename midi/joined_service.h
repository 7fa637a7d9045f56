// SPDX-License-Identifier: MIT
#pragma once
// Two MIDI backends as one: the devices of `first` come first, then those of `rest`.
// Handles and counts are mapped through; joined backends nest.

#include <string>
#include <utility>

#include "midi/backend.h"
#include "midi/backend_support.h"

namespace quorvi {

class JoinedService : public MidiBackend {
 public:
  // Driver names appended to each side's device names ("name (JACK)") when both
  // sides list devices; empty names leave the device names alone.
  struct Labels {
    std::string first, rest;
  };

  JoinedService(MidiBackend& first, MidiBackend& rest, Labels labels = {})
      : first_(first), rest_(rest), labels_(std::move(labels)) {}

  std::uint32_t Count() override;
  MidiStatus Caps(MidiDeviceId id, MidiOutCaps& caps) override;
  MidiStatus Open(OutDevHandle& handle, MidiDeviceId id) override;
  MidiStatus Close(OutDevHandle handle) override;
  MMRESULT Send(OutDevHandle handle, std::uint32_t word) override;
  void WatchLateFailures(std::function<void()> wake) override;
  MidiStatus LateFailure(OutDevHandle handle) override;
  void WhileWaiting(WaitHook hook) override {
    first_.WhileWaiting(hook);
    rest_.WhileWaiting(std::move(hook));
  }

 private:
  // The backend that numbers id, and the id in its own numbering.
  std::pair<MidiBackend*, MidiDeviceId> Route(MidiDeviceId id);
  MidiBackend* Mapper();

  MidiBackend& first_;
  MidiBackend& rest_;
  Labels labels_;
  std::uint32_t firstCount_ = 0;
  bool labelled_ = false;
  MidiBackend* mapper_ = nullptr;  // the one that answered the last mapper query
  OpenDevices<std::pair<MidiBackend*, OutDevHandle>> open_;  // each with its own handle
};

}  // namespace quorvi
