#include <RtMidi.h>
#include <jack/jack.h>
#include <unistd.h>

#include "midi/rtmidi/driver_probe.h"

namespace quorvi {

bool DriverAnswers(int api) {
  // Without its device node the sequencer cannot answer; asking would only load
  // ALSA's configuration for nothing.
  if (api == RtMidi::LINUX_ALSA) return access("/dev/snd/seq", R_OK | W_OK) == 0;
  if (api != RtMidi::UNIX_JACK) return true;
  // RtMidi's JACK output leaks its buffers when no server answers; ask first.
  jack_status_t status;
  jack_client_t* client = jack_client_open("quorvi-probe", JackNoStartServer, &status);
  if (!client) return false;
  jack_client_close(client);
  return true;
}

}  // namespace quorvi
