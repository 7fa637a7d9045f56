// SPDX-License-Identifier: MIT
// What the ALSA floors share: a sequencer port of their own subscribed to the reader, and
// key 3's note (channel 1) sent straight to it.
#pragma once

#include <alsa/asoundlib.h>

#include <cstdio>

namespace bench {

struct AlsaOut {
  snd_seq_t* seq = nullptr;
  int port = -1;
};

// Exit status 0 once `out` is subscribed to DEST (argv[1]), else the one main should end with.
inline int OpenAlsaOut(int argc, char** argv, const char* name, AlsaOut& out) {
  snd_seq_addr_t dest;
  if (argc != 2 || snd_seq_open(&out.seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0 ||
      snd_seq_parse_address(out.seq, &dest, argv[1]) < 0) {
    std::fprintf(stderr, "usage: %s CLIENT:PORT (with an ALSA sequencer)\n", argv[0]);
    return 2;
  }
  snd_seq_set_client_name(out.seq, name);
  out.port =
      snd_seq_create_simple_port(out.seq, name, SND_SEQ_PORT_CAP_READ,
                                 SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (out.port < 0 || snd_seq_connect_to(out.seq, out.port, dest.client, dest.port) < 0) return 1;
  return 0;
}

inline void SendKey3(const AlsaOut& out, bool on) {
  snd_seq_event_t ev;
  snd_seq_ev_clear(&ev);
  snd_seq_ev_set_source(&ev, out.port);
  snd_seq_ev_set_subs(&ev);
  snd_seq_ev_set_direct(&ev);
  if (on)
    snd_seq_ev_set_noteon(&ev, 0, 3, 127);
  else
    snd_seq_ev_set_noteoff(&ev, 0, 3, 127);
  snd_seq_event_output_direct(out.seq, &ev);
}

}  // namespace bench
