// SPDX-License-Identifier: MIT
#pragma once
// libjack, loaded while the program talks to a JACK server and unloaded when it no
// longer does: with it come the Berkeley DB and megabytes of mappings that an idle
// keyboard has no use for.

#include <jack/jack.h>
#include <jack/midiport.h>

#include <memory>
#include <string>

namespace quorvi {

// clang-format off
#define QUORVI_JACK_FUNCTIONS(X) \
  X(jack_client_open) \
  X(jack_client_close) \
  X(jack_set_process_callback) \
  X(jack_on_info_shutdown) \
  X(jack_on_shutdown) \
  X(jack_activate) \
  X(jack_deactivate) \
  X(jack_get_ports) \
  X(jack_free) \
  X(jack_port_by_name) \
  X(jack_port_flags) \
  X(jack_port_type) \
  X(jack_port_name) \
  X(jack_port_register) \
  X(jack_port_unregister) \
  X(jack_port_connected) \
  X(jack_port_disconnect) \
  X(jack_connect) \
  X(jack_port_get_buffer) \
  X(jack_midi_clear_buffer) \
  X(jack_midi_event_write)
// clang-format on

class JackLibrary {
 public:
#define QUORVI_JACK_POINTER(name) decltype(&::name) name = nullptr;
  QUORVI_JACK_FUNCTIONS(QUORVI_JACK_POINTER)
#undef QUORVI_JACK_POINTER

  // libjack with its messages silenced; null, with the reason in why, when it is not
  // installed. Unloaded when the last holder lets go, so nothing of it may outlive that:
  // every client closed first.
  static std::shared_ptr<const JackLibrary> Load(std::string& why);
  ~JackLibrary();

 private:
  JackLibrary() = default;
  void* handle_ = nullptr;
};

}  // namespace quorvi
