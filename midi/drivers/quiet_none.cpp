#include "midi/drivers/quiet.h"

namespace quorvi {
void SilenceDriverMessages() {}
}  // namespace quorvi
