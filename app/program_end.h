// SPDX-License-Identifier: MIT
#pragma once
// How the Qt program ends. Once Unload has closed the device and the MIDI service is
// closed, nothing the program still needs lives in the toolkit: the process ends there,
// and the toolkit's own teardown (Qt's Wayland threads race with it) never runs.
//
// The same end when the connection to the display breaks, which the toolkit would answer
// by ending the process at once, from whichever of its threads found it: the GUI thread
// lets the held keys go and raises Unload, the MIDI service is closed, and the program
// exits 1 with one line.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace quorvi {

// A display whose connection broke: the variable that names it, and the reason when it
// is more than a broken connection.
struct BrokenDisplay {
  std::string variable;  // DISPLAY, WAYLAND_DISPLAY
  std::string reason;
};

// Qt's word that the connection to its display broke; nothing for any other message.
std::optional<BrokenDisplay> DisplayBroke(std::string_view message);

// The line the program leaves when its display is gone, naming it as the environment does.
std::string DisplayLostLine(const BrokenDisplay& lost, bool midiClosed);

class ProgramEnd {
 public:
  struct Steps {
    std::function<bool()> onGuiThread;
    // Runs call on the GUI thread once it next takes events; from any thread.
    std::function<void(std::function<void()>)> toGuiThread;
    // On the GUI thread, the display gone: the held keys let go, then Unload.
    std::function<void()> unload;
    // On the GUI thread, after Unload: the MIDI service closed, its threads ended.
    std::function<void()> closeMidi;
    // Where a thread other than the GUI thread waits while the GUI thread ends the process.
    std::function<void()> park = [] {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    };
  };

  // guiBound: how long a report from another thread waits for the GUI thread to begin
  // the end before it ends the process itself, without Unload (a GUI thread stuck for
  // good; longer than any wait of the GUI thread for a MIDI server).
  ProgramEnd(Steps steps, std::chrono::milliseconds guiBound);
  ProgramEnd(const ProgramEnd&) = delete;
  ProgramEnd& operator=(const ProgramEnd&) = delete;

  // After the event loop, Unload done, on the GUI thread: closes the MIDI service and
  // ends the process with status.
  [[noreturn]] void Finish(int status);

  // The display is gone, found on any thread. On the GUI thread: Unload, the MIDI
  // service closed, exit status 1 and the line; returns only when this thread is ending
  // the program already, further up. On another thread: hands that to the GUI thread and
  // never returns.
  void DisplayLost(const BrokenDisplay& lost);

 private:
  // Whether this call begins the end; wakes the threads that wait for it.
  bool Begin();
  [[noreturn]] static void Exit(int status, const std::string& line);

  Steps steps_;
  std::chrono::milliseconds guiBound_;
  std::mutex mutex_;
  std::condition_variable begun_;
  bool ending_ = false;
};

}  // namespace quorvi
