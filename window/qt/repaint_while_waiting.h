// SPDX-License-Identifier: MIT
#pragma once
// While the GUI thread waits for a MIDI server (a Connect to JACK waits for its client,
// port and connection), the window still repaints: the pressed Connect button comes up
// and a part of the window uncovered meanwhile is drawn again. Nothing else happens in
// the wait: no event is taken (no input, timer, posted call or signal), so nothing can
// reach the program in the middle of the call that waits.

#include <chrono>

namespace quorvi {

class RepaintWhileWaiting {
 public:
  // On the GUI thread, with the QApplication already made; lives shorter than it.
  explicit RepaintWhileWaiting(std::chrono::milliseconds interval = std::chrono::milliseconds(16));
  ~RepaintWhileWaiting();
  RepaintWhileWaiting(const RepaintWhileWaiting&) = delete;
  RepaintWhileWaiting& operator=(const RepaintWhileWaiting&) = delete;

  // Paints every shown, exposed top-level window now.
  static void RepaintNow();
};

}  // namespace quorvi
