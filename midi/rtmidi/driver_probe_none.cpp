/*
 * Answers yes for every API number unprobed, leaving RtMidi to find out.
 */
#include "midi/rtmidi/driver_probe.h"

namespace quorvi {
bool DriverAnswers(int) { return true; }
}  // namespace quorvi
