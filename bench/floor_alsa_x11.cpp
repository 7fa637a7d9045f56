// SPDX-License-Identifier: MIT
// The floor for press -> Note On at an ALSA sequencer reader: a bare X11 window, 562 x 112,
// placed clear of quorvi's (no window manager moves it), that subscribes its sequencer port
// to DEST at start and sends key 3's Note On (channel 1) from its own ButtonPress handler,
// the Note Off from ButtonRelease, nothing in the way.
// usage: floor_alsa_x11 CLIENT:PORT

#include "bench/alsa_floor.h"
#include "bench/bare_x11_window.h"

int main(int argc, char** argv) {
  bench::AlsaOut out;
  if (const int failed = bench::OpenAlsaOut(argc, argv, "floor", out)) return failed;
  return bench::RunBareWindow([&](bool on) { bench::SendKey3(out, on); });
}
