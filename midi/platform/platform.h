// SPDX-License-Identifier: MIT
#pragma once
// What the backends ask of the system's sound and MIDI drivers before they use them.

#include <string>

namespace quorvi {

// Keeps the drivers' own libraries (ALSA, JACK) that a library just loaded brought in from
// printing when a driver is absent: for the loaders of libraries that bring them. (No
// library may start a JACK server as a side effect: that is settled before main runs.)
void SilenceDriverLibraries();

// The folder of the program's own modules, beside the running program; empty where
// the program has none.
std::string ModuleDir();

// Whether the ALSA sequencer can be reached, asked without loading ALSA's configuration.
bool AlsaSequencerPresent();

}  // namespace quorvi
