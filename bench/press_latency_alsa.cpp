// SPDX-License-Identifier: MIT
// Input event to Note On at an ALSA sequencer reader: presses a mouse button on a window
// through XTEST and times the Note On's arrival at a sequencer port of our own. The press
// is stamped with CLOCK_MONOTONIC just before XFlush, the arrival as the reader takes the
// event from the sequencer. Targets are played in turn (A, B, A, B, ...), each into a
// port of its own.
// usage: press_latency_alsa PRESSES NAME [NAME ...]
//   Creates the client "bench-sink" with one writable port NAME per target, prints
//   "ready CLIENT" (its client number); then reads "NAME WINDOW X Y" lines from stdin and
//   starts when stdin closes. Prints, per target, "NAME sent received median_ms p99_ms".

#include <alsa/asoundlib.h>
#include <poll.h>
#include <time.h>

#include <random>

#include "bench/xtest_press.h"

using namespace quorvi::bench;

namespace {

long long NowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// The arrival time of the next note of this kind on port, or -1 after timeoutMs.
long long Await(snd_seq_t* seq, int port, int type, int timeoutMs) {
  pollfd fds[8];
  const int n = snd_seq_poll_descriptors(seq, fds, 8, POLLIN);
  const long long end = NowNs() + timeoutMs * 1000000LL;
  for (;;) {
    snd_seq_event_t* ev = nullptr;
    while (snd_seq_event_input(seq, &ev) >= 0 && ev) {
      const long long at = NowNs();
      if (ev->type == type && ev->dest.port == port) return at;
    }
    const long long left = end - NowNs();
    if (left <= 0) return -1;
    poll(fds, static_cast<nfds_t>(n), static_cast<int>(left / 1000000 + 1));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: press_latency_alsa PRESSES NAME [NAME ...]\n");
    return 2;
  }
  const int presses = std::atoi(argv[1]);
  std::vector<Target> targets = TargetsNamed(argv + 2, argv + argc);
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) {
    std::fprintf(stderr, "press_latency_alsa: no ALSA sequencer\n");
    return 1;
  }
  snd_seq_set_client_name(seq, "bench-sink");
  std::vector<int> ports;
  for (const Target& t : targets)
    ports.push_back(snd_seq_create_simple_port(
        seq, t.name.c_str(), SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION));
  std::printf("ready %d\n", snd_seq_client_id(seq));
  std::fflush(stdout);

  Display* display = OpenXTest("press_latency_alsa");
  if (!display) return 1;
  if (!ReadTargets(display, targets, "press_latency_alsa")) return 2;

  std::mt19937 random(1);
  std::uniform_int_distribution<int> gap(10, 30);  // ms
  for (int round = 0; round < presses; ++round) {
    for (std::size_t i = 0; i < targets.size(); ++i) {
      Target& t = targets[i];
      MoveOnto(display, t);
      snd_seq_drop_input(seq);
      const long long pressed = NowNs();
      XTestFakeButtonEvent(display, 1, True, CurrentTime);
      XFlush(display);
      ++t.sent;
      const long long on = Await(seq, ports[i], SND_SEQ_EVENT_NOTEON, 5000);
      if (on >= 0) t.ms.push_back(static_cast<double>(on - pressed) / 1e6);
      XTestFakeButtonEvent(display, 1, False, CurrentTime);
      XFlush(display);
      if (Await(seq, ports[i], SND_SEQ_EVENT_NOTEOFF, 5000) < 0 || on < 0)
        std::fprintf(stderr, "press_latency_alsa: %s press %d: %s\n", t.name.c_str(), round + 1,
                     on < 0 ? "no Note On within 5 s" : "no Note Off within 5 s");
      std::this_thread::sleep_for(std::chrono::milliseconds(gap(random)));
    }
  }
  Report(targets);
  XCloseDisplay(display);
  snd_seq_close(seq);
  return 0;
}
