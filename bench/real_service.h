#pragma once
// The MIDI service as quorvi's main builds it, for benchmarks that go through the
// real drivers.

#include <string>

#include "midi/joined_service.h"
#include "midi/rtmidi/rtmidi_service.h"
#include "midi/synth/fluid_synth_service.h"
#if __has_include("midi/jack/jack_service.h")
#include "midi/jack/jack_service.h"
#define QUORVI_BENCH_OWN_JACK 1
#endif

namespace quorvi::bench {

#if defined(QUORVI_BENCH_OWN_JACK)
struct RealService {
  explicit RealService(const std::string& client) : jack(client), alsa(client) {}
  JackOutputService jack;
  RtMidiOutputService alsa;
  JoinedService ports{jack, alsa, {"JACK", "ALSA"}};
  FluidSynthService synth;
  JoinedService midi{synth, ports};
};
#else
struct RealService {
  explicit RealService(const std::string& client) : ports(client) {}
  RtMidiOutputService ports;
  FluidSynthService synth;
  JoinedService midi{synth, ports};
};
#endif

}  // namespace quorvi::bench
