// SPDX-License-Identifier: MIT
#pragma once
// What the RtMidi module offers the program that loads it.

namespace quorvi {

class MidiBackend;

using RtMidiServiceFactory = MidiBackend* (*)(const char* clientName);
inline constexpr const char* kRtMidiModuleFile = "quorvi-rtmidi.so";
inline constexpr const char* kRtMidiModuleEntry = "quorvi_rtmidi_service";

}  // namespace quorvi
