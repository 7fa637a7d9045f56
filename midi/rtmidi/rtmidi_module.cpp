// SPDX-License-Identifier: MIT
// The RtMidi service as a module: the program loads it only where the ALSA sequencer is.

#include "midi/rtmidi/rtmidi_module.h"

#include "midi/rtmidi/rtmidi_service.h"

extern "C" __attribute__((visibility("default"))) quorvi::MidiBackend* quorvi_rtmidi_service(
    const char* clientName) {
  return new quorvi::RtMidiOutputService(clientName);
}
