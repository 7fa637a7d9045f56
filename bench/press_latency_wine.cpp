// SPDX-License-Identifier: MIT
// Input event to Note On on the device path under Wine: presses a mouse button on a
// window through XTEST and times the Note On's arrival at the tests' MIDI driver
// (tests/win32/driver), which stamps each word with QueryPerformanceCounter, under Wine
// 8.0 CLOCK_MONOTONIC_RAW. The press is stamped with CLOCK_MONOTONIC_RAW just before
// XFlush. Targets are played in turn (A, B, A, B, ...).
// usage: press_latency_wine PRESSES LOG NAME [NAME ...]
//   LOG is the driver's log file. Reads one line "NAME WINDOW X Y" per target from stdin
//   (WINDOW in decimal or 0x hex, or "root"; X and Y window-relative pixels) and starts
//   when stdin closes. Prints, per target, "NAME sent received median_ms p99_ms".

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/xtest_press.h"

using namespace quorvi::bench;

namespace {

long long NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC_RAW, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Reads the driver's log from where the last call stopped.
class Log {
 public:
  explicit Log(const char* path) : path_(path) {}
  void SkipToEnd() {
    std::ifstream in(path_, std::ios::ate);
    if (in) offset_ = in.tellg();
  }
  // The stamp of the next DATA line whose status is kind (0x90, 0x80), or -1 after
  // timeoutMs.
  long long Await(unsigned kind, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream in(path_);
      in.seekg(offset_);
      std::string line;
      while (std::getline(in, line)) {
        if (in.eof()) break;  // a line still being written
        offset_ += static_cast<std::streamoff>(line.size()) + 1;
        std::istringstream fields(line);
        unsigned long pid = 0, word = 0;
        long long ns = 0;
        std::string what;
        int device = 0;
        if (fields >> pid >> ns >> what >> device >> std::hex >> word && what == "DATA" &&
            (word & 0xF0) == kind)
          return ns;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return -1;
  }

 private:
  std::string path_;
  std::streamoff offset_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: press_latency_wine PRESSES LOG NAME [NAME ...]\n");
    return 2;
  }
  const int presses = std::atoi(argv[1]);
  Log log(argv[2]);
  std::vector<Target> targets = TargetsNamed(argv + 3, argv + argc);
  Display* display = OpenXTest("press_latency_wine");
  if (!display) return 1;
  if (!ReadTargets(display, targets, "press_latency_wine")) return 2;

  std::mt19937 random(1);
  std::uniform_int_distribution<int> gap(10, 30);  // ms
  for (int round = 0; round < presses; ++round) {
    for (Target& t : targets) {
      MoveOnto(display, t);
      log.SkipToEnd();
      const long long pressed = NowNs();
      XTestFakeButtonEvent(display, 1, True, CurrentTime);
      XFlush(display);
      ++t.sent;
      const long long on = log.Await(0x90, 1000);
      if (on >= 0) t.ms.push_back(static_cast<double>(on - pressed) / 1e6);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      XTestFakeButtonEvent(display, 1, False, CurrentTime);
      XFlush(display);
      if (log.Await(0x80, 1000) < 0 || on < 0)
        std::fprintf(stderr, "press_latency_wine: %s press %d: %s\n", t.name.c_str(), round + 1,
                     on < 0 ? "no Note On within 1 s" : "no Note Off within 1 s");
      std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
    }
  }
  Report(targets);
  XCloseDisplay(display);
  return 0;
}
