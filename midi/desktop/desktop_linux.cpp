// SPDX-License-Identifier: MIT
// Linux: our own JACK output, the ALSA sequencer through the RtMidi module, and the
// built-in synthesizer.

#include "midi/backend_service.h"
#include "midi/desktop/desktop_service.h"
#include "midi/jack/jack_service.h"
#include "midi/joined_service.h"
#include "midi/rtmidi/rtmidi_loader.h"
#include "midi/synth/fluid_synth_service.h"

namespace quorvi {

// The port backends first, so that reaching their drivers starts before anything else.
struct DesktopService::Backends {
  explicit Backends(const std::string& client) : jack(client), alsa(client) {}
  JackOutputService jack;
  LoadedRtMidiService alsa;
  // JACK's virtual port is the mapper while a JACK server runs, else ALSA's.
  JoinedService ports{jack, alsa, {"JACK", "ALSA"}};
  FluidSynthService synth;
  JoinedService joined{synth, ports};  // the built-in synthesizer is device 0
  BackendService midi{joined};
};

DesktopService::DesktopService(const std::string& clientName)
    : backends_(std::make_unique<Backends>(clientName)) {}
DesktopService::~DesktopService() = default;
MidiOutputService& DesktopService::midi() { return backends_->midi; }

}  // namespace quorvi
