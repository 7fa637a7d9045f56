// SPDX-License-Identifier: MIT
// The floor for press -> Note On at a JACK peer: a bare X11 window, 562 x 112, whose
// ButtonPress and ButtonRelease queue key 3's Note On and Note Off (channel 1) for the next
// cycle, as quorvi's words are queued; the process callback writes them at frame 0. Its
// one output port is connected to DEST at start. Nothing else is in the way: no toolkit,
// no worker, no input method.
// usage: floor_x11_jack CLIENT:PORT

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>

#include <cstdio>

#include "bench/bare_x11_window.h"

namespace {

struct Out {
  jack_port_t* port = nullptr;
  jack_ringbuffer_t* words = nullptr;
};

int Process(jack_nframes_t frames, void* arg) {
  auto& out = *static_cast<Out*>(arg);
  void* buffer = jack_port_get_buffer(out.port, frames);
  jack_midi_clear_buffer(buffer);
  jack_midi_data_t word[3];
  while (jack_ringbuffer_read_space(out.words) >= sizeof word) {
    jack_ringbuffer_read(out.words, reinterpret_cast<char*>(word), sizeof word);
    jack_midi_event_write(buffer, 0, word, sizeof word);
  }
  return 0;
}

void Queue(Out& out, bool on) {
  const jack_midi_data_t word[3] = {static_cast<jack_midi_data_t>(on ? 0x90 : 0x80), 3, 127};
  if (jack_ringbuffer_write_space(out.words) >= sizeof word)
    jack_ringbuffer_write(out.words, reinterpret_cast<const char*>(word), sizeof word);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor_x11_jack CLIENT:PORT\n");
    return 2;
  }
  Out out;
  jack_client_t* client = jack_client_open("floor-x11", JackNoStartServer, nullptr);
  if (!client) {
    std::fprintf(stderr, "floor_x11_jack: no JACK server\n");
    return 1;
  }
  out.words = jack_ringbuffer_create(4096);
  out.port = jack_port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  jack_set_process_callback(client, Process, &out);
  if (!out.port || jack_activate(client) != 0 ||
      jack_connect(client, jack_port_name(out.port), argv[1]) != 0)
    return 1;
  return bench::RunBareWindow([&](bool on) { Queue(out, on); });
}
