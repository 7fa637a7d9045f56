// SPDX-License-Identifier: MIT
#include "midi/platform/platform.h"

namespace quorvi {
// Nothing is silenced here; callers may still call it unconditionally.
void SilenceDriverLibraries() {}
std::string ModuleDir() { return {}; }
// False keeps LoadedRtMidiService's default check from ever trying dlopen.
bool AlsaSequencerPresent() { return false; }
}  // namespace quorvi
