#pragma once

namespace quorvi {
// Whether the driver behind an RtMidi API number can be reached right now,
// asked without starting anything. RtMidi is only asked when it can.
bool DriverAnswers(int api);
}  // namespace quorvi
