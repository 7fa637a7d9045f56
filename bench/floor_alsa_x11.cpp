// SPDX-License-Identifier: MIT
// The floor for press -> Note On at an ALSA sequencer reader: a bare X11 window, 562 x 112,
// placed clear of quorvi's (no window manager moves it), that subscribes its sequencer port
// to DEST at start and sends key 3's Note On (channel 1) from its own ButtonPress handler,
// the Note Off from ButtonRelease, nothing in the way.
// usage: floor_alsa_x11 CLIENT:PORT

#include <X11/Xlib.h>
#include <alsa/asoundlib.h>

#include <cstdio>

namespace {

void Send(snd_seq_t* seq, int port, bool on) {
  snd_seq_event_t ev;
  snd_seq_ev_clear(&ev);
  snd_seq_ev_set_source(&ev, port);
  snd_seq_ev_set_subs(&ev);
  snd_seq_ev_set_direct(&ev);
  if (on)
    snd_seq_ev_set_noteon(&ev, 0, 3, 127);
  else
    snd_seq_ev_set_noteoff(&ev, 0, 3, 127);
  snd_seq_event_output_direct(seq, &ev);
}

}  // namespace

int main(int argc, char** argv) {
  snd_seq_t* seq = nullptr;
  snd_seq_addr_t dest;
  if (argc != 2 || snd_seq_open(&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0 ||
      snd_seq_parse_address(seq, &dest, argv[1]) < 0) {
    std::fprintf(stderr, "usage: floor_alsa_x11 CLIENT:PORT (with an ALSA sequencer)\n");
    return 2;
  }
  snd_seq_set_client_name(seq, "floor");
  const int port =
      snd_seq_create_simple_port(seq, "floor", SND_SEQ_PORT_CAP_READ,
                                 SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (port < 0 || snd_seq_connect_to(seq, port, dest.client, dest.port) < 0) return 1;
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
    if (e.type == ButtonPress) Send(seq, port, true);
    if (e.type == ButtonRelease) Send(seq, port, false);
  }
}
