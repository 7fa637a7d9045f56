#pragma once

namespace quorvi {
// Keeps the sound and MIDI drivers' own libraries (ALSA, JACK) from printing when a
// driver is absent, and from starting a JACK server as a side effect.
void SilenceDriverMessages();
}  // namespace quorvi
