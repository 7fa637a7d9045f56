// SPDX-License-Identifier: MIT
// Input event to Note On: presses a mouse button on a window through XTEST and times
// the Note On's arrival at a JACK peer of our own. The press is stamped with
// CLOCK_MONOTONIC just before XFlush; the peer stamps each cycle at the start of its
// process callback, so a figure is press -> first cycle that carries the Note On.
// Several targets are played in turn (A, B, A, B, ...), each into its own input port.
// usage: press_latency PRESSES NAME [NAME ...]
//   Registers the input port "bench-sink:NAME" per target and prints "ready"; then reads
//   one line "NAME WINDOW X Y" per target from stdin (WINDOW in decimal or 0x hex, X and
//   Y window-relative pixels), and starts when stdin closes. Prints, per target,
//   "NAME sent received median_ms p99_ms".

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/ringbuffer.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/xtest_press.h"

using namespace quorvi::bench;

namespace {

struct Arrival {
  int port;
  bool on;  // Note On, else Note Off
  double ms;
};

struct Sink {
  jack_client_t* client = nullptr;
  std::vector<jack_port_t*> ports;
  jack_ringbuffer_t* arrivals = nullptr;
};

double NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int Process(jack_nframes_t frames, void* arg) {
  const double now = NowMs();  // first thing in the cycle
  auto* sink = static_cast<Sink*>(arg);
  for (int p = 0; p < static_cast<int>(sink->ports.size()); ++p) {
    void* buffer = jack_port_get_buffer(sink->ports[p], frames);
    const jack_nframes_t count = jack_midi_get_event_count(buffer);
    for (jack_nframes_t i = 0; i < count; ++i) {
      jack_midi_event_t e;
      if (jack_midi_event_get(&e, buffer, i) != 0 || e.size < 3) continue;
      const int kind = e.buffer[0] & 0xf0;
      if (kind != 0x90 && kind != 0x80) continue;
      const Arrival a{p, kind == 0x90 && e.buffer[2] != 0, now};
      if (jack_ringbuffer_write_space(sink->arrivals) >= sizeof a)
        jack_ringbuffer_write(sink->arrivals, reinterpret_cast<const char*>(&a), sizeof a);
    }
  }
  return 0;
}

// The next arrival of the wanted kind on port, or a negative time after timeoutMs.
// Arrivals of the other kind met on the way are counted in *passed.
double Await(Sink& sink, int port, bool on, double timeoutMs, int* passed = nullptr) {
  const double end = NowMs() + timeoutMs;
  while (NowMs() < end) {
    Arrival a;
    while (jack_ringbuffer_read_space(sink.arrivals) >= sizeof a) {
      jack_ringbuffer_read(sink.arrivals, reinterpret_cast<char*>(&a), sizeof a);
      if (a.port == port && a.on == on) return a.ms;
      if (passed && a.port == port) ++*passed;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return -1;
}

void Drain(Sink& sink) {
  Arrival a;
  while (jack_ringbuffer_read_space(sink.arrivals) >= sizeof a)
    jack_ringbuffer_read(sink.arrivals, reinterpret_cast<char*>(&a), sizeof a);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: press_latency PRESSES NAME [NAME ...]\n");
    return 2;
  }
  const int presses = std::atoi(argv[1]);
  std::vector<Target> targets = TargetsNamed(argv + 2, argv + argc);
  Display* display = OpenXTest("press_latency");
  if (!display) return 1;
  Sink sink;
  sink.client = jack_client_open("bench-sink", JackNoStartServer, nullptr);
  if (!sink.client) {
    std::fprintf(stderr, "press_latency: no JACK server\n");
    return 1;
  }
  sink.arrivals = jack_ringbuffer_create(1 << 16);
  for (const Target& t : targets)
    sink.ports.push_back(jack_port_register(sink.client, t.name.c_str(), JACK_DEFAULT_MIDI_TYPE,
                                            JackPortIsInput, 0));
  jack_set_process_callback(sink.client, Process, &sink);
  if (jack_activate(sink.client) != 0) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  // The caller starts the programs, connects them to our ports and says where to press.
  if (!ReadTargets(display, targets, "press_latency")) return 2;

  std::mt19937 random(1);
  std::uniform_int_distribution<int> gap(10, 30);  // ms; keeps presses off the period's phase
  for (int round = 0; round < presses; ++round) {
    for (int p = 0; p < static_cast<int>(targets.size()); ++p) {
      Target& t = targets[p];
      MoveOnto(display, t);
      Drain(sink);
      const double pressed = NowMs();
      XTestFakeButtonEvent(display, 1, True, CurrentTime);
      XFlush(display);
      ++t.sent;
      const double on = Await(sink, p, true, 1000);
      if (on >= 0) t.ms.push_back(on - pressed);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      XTestFakeButtonEvent(display, 1, False, CurrentTime);
      XFlush(display);
      int lateOns = 0;
      const double off = Await(sink, p, false, 1000, &lateOns);
      if (on < 0)
        std::fprintf(stderr,
                     "press_latency: %s press %d brought no Note On within 1 s (%d came later; "
                     "Note Off %.1f ms after the press)\n",
                     t.name.c_str(), round + 1, lateOns, off >= 0 ? off - pressed : -1.0);
      std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
    }
  }
  Report(targets);
  jack_client_close(sink.client);
  jack_ringbuffer_free(sink.arrivals);
  XCloseDisplay(display);
  return 0;
}
