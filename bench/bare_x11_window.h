// SPDX-License-Identifier: MIT
// The bare X11 window the press floors share: 562 x 112, placed clear of quorvi's (no
// window manager moves it), titled "floor", and calling key(true) on each ButtonPress and
// key(false) on each ButtonRelease, nothing in the way. Returns only if there is no display.
#pragma once

#include <X11/Xlib.h>

namespace bench {

template <typename Key>
int RunBareWindow(Key key) {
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
    if (e.type == ButtonPress) key(true);
    if (e.type == ButtonRelease) key(false);
  }
}

}  // namespace bench
