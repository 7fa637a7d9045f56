/*
 * Fulfils the silencing call with an empty body, changing no library's handlers.
 */
#include "midi/rtmidi/quiet_drivers.h"

namespace quorvi {
void SilenceDriverMessages() {}
}  // namespace quorvi
