// SPDX-License-Identifier: MIT
#pragma once
// What the press-latency benchmarks share: their targets, read from stdin as
// "NAME WINDOW X Y" lines (WINDOW in decimal, 0x hex or "root"; X and Y window-relative
// pixels), the XTEST display they press on, and their report, one line per target:
// "NAME sent received median_ms p99_ms".

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quorvi::bench {

struct Target {
  std::string name;
  Window window = 0;
  int x = 0, y = 0;
  int sent = 0;
  std::vector<double> ms;
};

inline std::vector<Target> TargetsNamed(char** first, char** last) {
  std::vector<Target> targets;
  for (char** name = first; name != last; ++name) {
    Target t;
    t.name = *name;
    targets.push_back(std::move(t));
  }
  return targets;
}

// The display, or null (with a message from who) when it has no XTEST.
inline Display* OpenXTest(const char* who) {
  Display* display = XOpenDisplay(nullptr);
  int ev, er, major, minor;
  if (display && XTestQueryExtension(display, &ev, &er, &major, &minor)) return display;
  std::fprintf(stderr, "%s: no display with XTEST\n", who);
  return nullptr;
}

// Reads where to press until stdin closes; false (with a message) when a target got none.
inline bool ReadTargets(Display* display, std::vector<Target>& targets, const char* who) {
  char name[64];
  char window[32];
  int x = 0, y = 0;
  while (std::scanf("%63s %31s %d %d", name, window, &x, &y) == 4)
    for (Target& t : targets)
      if (t.name == name) {
        t.window = std::string(window) == "root"
                       ? DefaultRootWindow(display)
                       : static_cast<Window>(std::strtoul(window, nullptr, 0));
        t.x = x;
        t.y = y;
      }
  for (const Target& t : targets)
    if (t.window == 0) {
      std::fprintf(stderr, "%s: no window for %s\n", who, t.name.c_str());
      return false;
    }
  return true;
}

// Puts the pointer on the target and gives hover repaints time to settle.
inline void MoveOnto(Display* display, const Target& t) {
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(display, t.window, DefaultRootWindow(display), t.x, t.y, &rx, &ry, &child);
  XTestFakeMotionEvent(display, -1, rx, ry, CurrentTime);
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

inline double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5));
  return v[i];
}

inline void Report(const std::vector<Target>& targets) {
  for (const Target& t : targets)
    std::printf("%s %d %zu %.3f %.3f %.3f %.3f\n", t.name.c_str(), t.sent, t.ms.size(),
                Quantile(t.ms, 0.5), Quantile(t.ms, 0.99), Quantile(t.ms, 0.05),
                Quantile(t.ms, 0.95));
}

}  // namespace quorvi::bench
