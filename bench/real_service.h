// SPDX-License-Identifier: MIT
#pragma once
// The MIDI service as quorvi's main builds it on Linux, for benchmarks that go through
// the real drivers.

#include <string>

#include "midi/jack/jack_service.h"
#include "midi/joined_service.h"
#include "midi/rtmidi/rtmidi_loader.h"
#include "midi/synth/fluid_synth_service.h"

namespace quorvi::bench {

struct RealService {
  explicit RealService(const std::string& client) : jack(client), alsa(client) {}
  JackOutputService jack;
  LoadedRtMidiService alsa;
  JoinedService ports{jack, alsa, {"JACK", "ALSA"}};
  FluidSynthService synth;
  JoinedService midi{synth, ports};
};

}  // namespace quorvi::bench
