// SPDX-License-Identifier: MIT
#include <alsa/asoundlib.h>
#include <dlfcn.h>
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
    setenv("JACK_NO_START_SERVER", "1", 0);
  });
  SilenceJack();
}

void SilenceJack() {
  // Only a libjack already loaded: loading it here would cost what its users defer.
  for (const char* name : {"libjack.so.0", "libjack.so"}) {
    void* jack = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (!jack) continue;
    using Setter = void (*)(void (*)(const char*));
    for (const char* setter : {"jack_set_error_function", "jack_set_info_function"})
      if (auto set = reinterpret_cast<Setter>(dlsym(jack, setter))) set(&NoJackMessage);
    dlclose(jack);
    return;
  }
}

bool AlsaSequencerPresent() { return access("/dev/snd/seq", R_OK | W_OK) == 0; }

}  // namespace quorvi
