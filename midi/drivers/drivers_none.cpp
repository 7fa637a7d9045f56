// SPDX-License-Identifier: MIT
#include "midi/drivers/drivers.h"

namespace quorvi {
void SilenceDriverMessages() {}
void SilenceJack() {}
bool AlsaSequencerPresent() { return false; }
}  // namespace quorvi
