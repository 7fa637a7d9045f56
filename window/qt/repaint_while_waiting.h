// SPDX-License-Identifier: MIT
#pragma once
// While the GUI thread waits for a MIDI server (a Connect to JACK waits for its client,
// port and connection), the window still repaints: the pressed Connect button comes up
// and a part of the window uncovered meanwhile is drawn again. Nothing else happens in
// the wait: no event is taken (no input, timer, posted call or signal), so nothing can
// reach the program in the middle of the call that waits.

#include <chrono>

#include "midi/wait_hook.h"

namespace quorvi {

// The hook for MidiOutputService::WhileWaiting, given on the GUI thread once the
// QApplication is made: RepaintNow every interval.
WaitHook RepaintWhileWaiting(std::chrono::milliseconds interval = std::chrono::milliseconds(16));

// Paints every shown, exposed top-level window now.
void RepaintNow();

}  // namespace quorvi
