// SPDX-License-Identifier: MIT
#include "app/program_end.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#define QUORVI_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVI_LEAK_CHECK 1
#endif
#endif
#if defined(QUORVI_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

namespace quorvi {

std::optional<BrokenDisplay> DisplayBroke(std::string_view message) {
  // Qt 6's words, from its X11 and its Wayland plugin.
  constexpr std::string_view x11 = "The X11 connection broke";
  constexpr std::string_view wayland = "The Wayland connection broke";
  constexpr std::string_view waylandFault = "The Wayland connection experienced a fatal error: ";
  if (message.substr(0, x11.size()) == x11) {
    const std::string_view rest = message.substr(x11.size());
    // "The X11 connection broke: X" gives the reason X; any other ending is dropped and the reason
    // stays empty.
    return BrokenDisplay{"DISPLAY", rest.substr(0, 2) == ": " ? std::string(rest.substr(2)) : ""};
  }
  if (message.substr(0, wayland.size()) == wayland) return BrokenDisplay{"WAYLAND_DISPLAY", ""};
  if (message.substr(0, waylandFault.size()) == waylandFault)
    return BrokenDisplay{"WAYLAND_DISPLAY", std::string(message.substr(waylandFault.size()))};
  return std::nullopt;
}

std::string DisplayLostLine(const BrokenDisplay& lost, bool midiClosed) {
  const char* value = std::getenv(lost.variable.c_str());
  // With DISPLAY=:0, no reason and midiClosed, the line reads: quorvi: lost the connection to the
  // display (DISPLAY=:0); the MIDI output is closed.
  std::string line = "quorvi: lost the connection to the display (" + lost.variable +
                     (value && *value ? std::string("=") + value : std::string(" unset"));
  if (!lost.reason.empty()) line += ": " + lost.reason;
  line += midiClosed ? "); the MIDI output is closed\n" : ")\n";
  return line;
}

ProgramEnd::ProgramEnd(Steps steps, std::chrono::milliseconds guiBound)
    : steps_(std::move(steps)), guiBound_(guiBound) {}

bool ProgramEnd::Begin() {
  {
    std::lock_guard lock(mutex_);
    if (ending_) return false;
    ending_ = true;
  }
  begun_.notify_all();
  return true;
}

void ProgramEnd::Finish(int status) {
  // The result does not matter here: the call is for waking threads that wait in DisplayLost, so
  // that they park instead of timing out.
  Begin();
  steps_.closeMidi();
  Exit(status, {});
}

void ProgramEnd::DisplayLost(const BrokenDisplay& lost) {
  if (steps_.onGuiThread()) {
    if (!Begin()) return;
    steps_.unload();
    steps_.closeMidi();
    Exit(1, DisplayLostLine(lost, true));
  }
  // The queued call enters DisplayLost again, this time on the GUI thread, and takes the branch
  // above.
  steps_.toGuiThread([this, lost] { DisplayLost(lost); });
  bool begun = false;
  {
    std::unique_lock lock(mutex_);
    // The predicate covers an end begun before this wait, whose notify has already passed; main_qt
    // allows 10 seconds here.
    begun = begun_.wait_for(lock, guiBound_, [this] { return ending_; });
  }
  // The GUI thread ends the process; this one must not go back to the toolkit, which
  // would end it first.
  if (begun)
    for (;;) steps_.park();
  // Neither unload nor closeMidi is run from here, as both belong to the GUI thread, so the line
  // claims nothing about MIDI.
  Exit(1, DisplayLostLine(lost, false));
}

void ProgramEnd::Exit(int status, const std::string& line) {
  if (!line.empty()) std::fputs(line.c_str(), stderr);
#if defined(QUORVI_LEAK_CHECK)
  // The check that would have run at exit; what the toolkit still holds is reachable.
  __lsan_do_leak_check();
#endif
  // _exit runs no atexit handlers or static destructors and flushes no stdio buffers, so the
  // streams are flushed first.
  std::fflush(nullptr);
  _exit(status);
}

}  // namespace quorvi
