#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <unistd.h>

#include <cstdlib>

#include "midi/drivers/drivers.h"

namespace quorvi {
namespace {
void NoAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void NoJackMessage(const char*) {}
}  // namespace

void SilenceDriverMessages() {
  snd_lib_error_set_handler(&NoAlsaMessage);
  jack_set_error_function(&NoJackMessage);
  jack_set_info_function(&NoJackMessage);
  setenv("JACK_NO_START_SERVER", "1", 0);
}

bool AlsaSequencerPresent() { return access("/dev/snd/seq", R_OK | W_OK) == 0; }

}  // namespace quorvi
