// SPDX-License-Identifier: MIT
// macOS: CoreMIDI through RtMidi, and the built-in synthesizer.

#include "midi/backend_service.h"
#include "midi/desktop/desktop_service.h"
#include "midi/joined_service.h"
#include "midi/rtmidi/rtmidi_service.h"
#include "midi/synth/fluid_synth_service.h"

namespace quorvi {

struct DesktopService::Backends {
  explicit Backends(const std::string& client) : ports(client) {}
  RtMidiOutputService ports;
  FluidSynthService synth;
  JoinedService joined{synth, ports};  // the built-in synthesizer is device 0
  BackendService midi{joined};
};

DesktopService::DesktopService(const std::string& clientName)
    : backends_(std::make_unique<Backends>(clientName)) {}
DesktopService::~DesktopService() = default;
MidiOutputService& DesktopService::midi() { return backends_->midi; }

}  // namespace quorvi
