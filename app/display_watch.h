// SPDX-License-Identifier: MIT
#pragma once
// The X display's connection as the program watches it while Qt starts and runs: libX11's
// own end for a broken connection, a crash of Qt's inside its start when the display went
// away meanwhile, and whether the connection is broken now.

#include <functional>
#include <string>

namespace quorvi {

// Where Qt may use X11 (DISPLAY set, no other platform asked for): libX11's answer to a
// broken connection, a line of its own and exit(1), becomes lost(), which must not return.
void CatchXlibConnectionLoss(void (*lost)());

// While one lives, on the thread that made it: a SIGSEGV while the X display in DISPLAY
// no longer answers ends the program with line, status 1. Qt 6.4 reads the screens of a
// display that went away while it started from replies that never came. Any other crash
// stays a crash.
class CrashWithDisplayGone {
 public:
  explicit CrashWithDisplayGone(const std::string& line);
  ~CrashWithDisplayGone();
  CrashWithDisplayGone(const CrashWithDisplayGone&) = delete;
  CrashWithDisplayGone& operator=(const CrashWithDisplayGone&) = delete;
};

// Once Qt has started: whether its X11 connection is broken now (false on other platforms).
std::function<bool()> X11ConnectionBroken();

}  // namespace quorvi
