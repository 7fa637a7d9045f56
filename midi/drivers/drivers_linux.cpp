// SPDX-License-Identifier: MIT
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include "midi/drivers/drivers.h"

namespace quorvi {
namespace {
void NoAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void NoJackMessage(const char*) {}
}  // namespace

void SilenceDriverMessages() {
  // Once, before any backend starts a thread that could read what this writes.
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(&NoAlsaMessage);
    jack_set_error_function(&NoJackMessage);
    jack_set_info_function(&NoJackMessage);
    setenv("JACK_NO_START_SERVER", "1", 0);
  });
}

bool AlsaSequencerPresent() { return access("/dev/snd/seq", R_OK | W_OK) == 0; }

}  // namespace quorvi
