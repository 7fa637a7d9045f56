#pragma once

namespace quorvi {
// Keeps the MIDI drivers' own libraries from printing when a driver is absent.
void SilenceDriverMessages();
}  // namespace quorvi
