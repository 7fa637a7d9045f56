// SPDX-License-Identifier: MIT
// The floor for press -> Note On at an ALSA sequencer reader: a bare X11 window, 562 x 112,
// placed clear of quorvi's (no window manager moves it), that subscribes its sequencer port
// to DEST at start and sends key 3's Note On (channel 1) from its own ButtonPress handler,
// the Note Off from ButtonRelease, nothing in the way.
// usage: floor_alsa_x11 CLIENT:PORT

#include <X11/Xlib.h>

#include "bench/alsa_floor.h"

int main(int argc, char** argv) {
  bench::AlsaOut out;
  if (const int failed = bench::OpenAlsaOut(argc, argv, "floor", out)) return failed;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 1;
  const Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 400, 562, 112, 0, 0,
                                       WhitePixel(display, DefaultScreen(display)));
  XStoreName(display, w, "floor");
  XSelectInput(display, w, ButtonPressMask | ButtonReleaseMask);
  XMapWindow(display, w);
  for (;;) {
    XEvent e;
    XNextEvent(display, &e);
    if (e.type == ButtonPress) bench::SendKey3(out, true);
    if (e.type == ButtonRelease) bench::SendKey3(out, false);
  }
}
