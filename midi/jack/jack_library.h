// SPDX-License-Identifier: MIT
#pragma once
// libjack, loaded at the first use and kept for the life of the process: unloading it
// under a thread it started, or before its exit handlers ran, is not something libjack
// promises to survive.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <string>

namespace quorvi {

// clang-format off
#define QUORVI_JACK_FUNCTIONS(X) \
  X(jack_set_error_function) \
  X(jack_set_info_function) \
  X(jack_client_open) \
  X(jack_client_close) \
  X(jack_set_process_callback) \
  X(jack_on_shutdown) \
  X(jack_on_info_shutdown) \
  X(jack_activate) \
  X(jack_deactivate) \
  X(jack_get_ports) \
  X(jack_free) \
  X(jack_port_by_name) \
  X(jack_port_flags) \
  X(jack_port_type) \
  X(jack_port_name) \
  X(jack_port_register) \
  X(jack_port_connected) \
  X(jack_port_disconnect) \
  X(jack_connect) \
  X(jack_port_get_buffer) \
  X(jack_midi_clear_buffer) \
  X(jack_midi_event_write)
// clang-format on

// A table of libjack's functions: Load fills it from libjack; a test may fill one with
// stand-ins of its own.
class JackLibrary {
 public:
#define QUORVI_JACK_POINTER(name) decltype(&::name) name = nullptr;
  QUORVI_JACK_FUNCTIONS(QUORVI_JACK_POINTER)
#undef QUORVI_JACK_POINTER

  // libjack with its messages silenced; null, with the reason in why, while it is not
  // installed. Any thread may ask.
  static const JackLibrary* Load(std::string& why);
};

}  // namespace quorvi
