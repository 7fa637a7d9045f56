// SPDX-License-Identifier: MIT
#include "midi/drivers/drivers.h"

namespace quorvi {
void SilenceDriverLibraries() {}
std::string ModuleDir() { return {}; }
bool AlsaSequencerPresent() { return false; }
}  // namespace quorvi
