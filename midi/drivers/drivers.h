// SPDX-License-Identifier: MIT
#pragma once
// What the backends ask of the system's sound and MIDI drivers before they use them.

namespace quorvi {

// Keeps the drivers' own libraries (ALSA, JACK) from printing when a driver is absent,
// and from starting a JACK server as a side effect. Call it before starting threads.
void SilenceDriverMessages();

// The same for a libjack loaded since: the program's own JACK output or FluidSynth load
// it only when they need it.
void SilenceJack();

// Whether the ALSA sequencer can be reached, asked without loading ALSA's configuration.
bool AlsaSequencerPresent();

}  // namespace quorvi
