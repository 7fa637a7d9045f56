#pragma once
// What the RtMidi backend needs to know of the drivers beneath RtMidi.

namespace quorvi {

// Keeps the MIDI drivers' own libraries from printing when a driver is absent.
void SilenceDriverMessages();

// Whether the driver behind an RtMidi API number can be reached right now,
// asked without starting anything. RtMidi is only asked when it can.
bool DriverAnswers(int api);

}  // namespace quorvi
