// SPDX-License-Identifier: MIT
#pragma once
// What the backends ask of the system's sound and MIDI drivers before they use them.

#include <string>

namespace quorvi {

// Keeps the drivers' own libraries (ALSA, JACK) from printing when a driver is absent,
// and from starting a JACK server as a side effect. The libraries are loaded only when
// needed: call it again each time one may have come in, before it is used.
void SilenceDriverMessages();

// The folder of the program's own modules, beside the running program; empty where
// the program has none.
std::string ModuleDir();

// Whether the ALSA sequencer can be reached, asked without loading ALSA's configuration.
bool AlsaSequencerPresent();

}  // namespace quorvi
