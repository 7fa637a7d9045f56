// SPDX-License-Identifier: MIT
// A JACK client with N MIDI input ports, so that a program's port listing has
// something to walk. Prints "ready" once active and runs until it is signalled.
// usage: jack_ports CLIENT N

#include <jack/jack.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: jack_ports CLIENT N\n");
    return 2;
  }
  jack_client_t* client = jack_client_open(argv[1], JackNoStartServer, nullptr);
  if (!client) {
    std::fprintf(stderr, "jack_ports: no JACK server\n");
    return 1;
  }
  const int n = std::atoi(argv[2]);
  for (int i = 0; i < n; ++i) {
    const std::string name = "in_" + std::to_string(i);
    if (!jack_port_register(client, name.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0)) {
      std::fprintf(stderr, "jack_ports: cannot register %s\n", name.c_str());
      return 1;
    }
  }
  if (jack_activate(client) != 0) return 1;
  sigset_t wanted;
  sigemptyset(&wanted);
  sigaddset(&wanted, SIGTERM);
  sigaddset(&wanted, SIGINT);
  sigprocmask(SIG_BLOCK, &wanted, nullptr);
  std::printf("ready\n");
  std::fflush(stdout);
  int signal = 0;
  sigwait(&wanted, &signal);
  jack_client_close(client);
  return 0;
}
