// SPDX-License-Identifier: MIT
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <initializer_list>

#include "midi/platform/platform.h"

namespace quorvi {
namespace {

// Kept as a string of its own in the binary, where the package's test reads it.
[[gnu::used]] const char kModuleRelDir[] = QUORVI_MODULE_RELDIR;

// libjack starts a server for any client that asks without JackNoStartServer, as
// FluidSynth's JACK output does; the environment is set once, before any thread runs.
[[maybe_unused]] const bool kNoJackServerStarted = setenv("JACK_NO_START_SERVER", "1", 0) == 0;
// PulseAudio's client library, which FluidSynth's output brings, prints its complaints
// (such as a cookie it cannot make in a read-only HOME) on stderr; to the system log
// instead, unless the user has chosen where they go.
[[maybe_unused]] const bool kPulseQuiet = getenv("PULSE_LOG_FILE") || getenv("PULSE_LOG_JOURNAL") ||
                                          setenv("PULSE_LOG_SYSLOG", "1", 0) == 0;

void NoAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void NoJackMessage(const char*) {}

// Calls setter(handler) in library, where the program has loaded it already: loading
// it here would cost what its users defer.
template <typename Handler>
void SetIfLoaded(std::initializer_list<const char*> names, const char* setter, Handler handler) {
  for (const char* name : names) {
    void* library = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (!library) continue;
    using Setter = void (*)(Handler);
    if (auto set = reinterpret_cast<Setter>(dlsym(library, setter))) set(handler);
    dlclose(library);
    return;
  }
}

}  // namespace

void SilenceDriverLibraries() {
  // The same handlers every time: a thread that reads one while it is set reads no
  // other value.
  SetIfLoaded({"libasound.so.2"}, "snd_lib_error_set_handler", &NoAlsaMessage);
  SetIfLoaded({"libjack.so.0", "libjack.so"}, "jack_set_error_function", &NoJackMessage);
  SetIfLoaded({"libjack.so.0", "libjack.so"}, "jack_set_info_function", &NoJackMessage);
}

std::string ModuleDir() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  const std::string exe(path, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/') + 1) + kModuleRelDir;
}

bool AlsaSequencerPresent() { return access("/dev/snd/seq", R_OK | W_OK) == 0; }

}  // namespace quorvi
