#include "midi/rtmidi/driver_probe.h"

namespace quorvi {
void SilenceDriverMessages() {}
bool DriverAnswers(int) { return true; }
}  // namespace quorvi
