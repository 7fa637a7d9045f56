// SPDX-License-Identifier: MIT
#pragma once
// What the GUI thread does while it waits for a driver or a server that may be slow to
// answer. The window layer makes it (it repaints the windows and takes no input, so that
// nothing reaches the program in the middle of the call that waits) and hands it to the
// MIDI service, MidiOutputService::WhileWaiting, on the GUI thread; each backend that
// waits runs it in its waits on that thread alone.

#include <chrono>
#include <functional>

namespace quorvi {

struct WaitHook {
  // Runs now and then while a call waits; never inside itself; must not wait for a driver.
  std::function<void()> call;  // empty: a wait only waits
  std::chrono::milliseconds interval{16};
};

}  // namespace quorvi
