// SPDX-License-Identifier: MIT
#include "midi/drivers/drivers.h"

namespace quorvi {
void SilenceDriverMessages() {}
bool AlsaSequencerPresent() { return false; }
}  // namespace quorvi
