// SPDX-License-Identifier: MIT
#include "midi/jack/jack_library.h"

#include <dlfcn.h>

#include <mutex>

namespace quorvi {
namespace {

// Binds libjack's functions into one table that the whole process shares. A mutex makes callers
// take turns, and `loaded` is set only once each function has been found, so a half-filled table
// is not handed out. A failure is not remembered: the next call starts again from dlopen.
void NoMessage(const char*) {}

}  // namespace

const JackLibrary* JackLibrary::Load(std::string& why) {
  static std::mutex mutex;
  static const JackLibrary* loaded = nullptr;
  std::lock_guard lock(mutex);
  if (loaded) return loaded;
  void* handle = nullptr;
  for (const char* name : {"libjack.so.0", "libjack.so"})
    if ((handle = dlopen(name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))) break;
  if (!handle) {
    // dlerror tells of the latest failure alone, so the reason is about libjack.so, the last name
    // tried.
    const char* error = dlerror();
    why = std::string("JACK could not be loaded: ") + (error ? error : "not found");
    return nullptr;
  }
  static JackLibrary library;
#define QUORVI_JACK_BIND(name)                                              \
  library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  if (!library.name) {                                                      \
    why = "JACK's library lacks " #name;                                    \
    return nullptr;                                                         \
  }
  QUORVI_JACK_FUNCTIONS(QUORVI_JACK_BIND)
#undef QUORVI_JACK_BIND
  // Before any other call: an absent server is an answer, not a message.
  library.jack_set_error_function(NoMessage);
  library.jack_set_info_function(NoMessage);
  loaded = &library;
  return loaded;
}

}  // namespace quorvi
