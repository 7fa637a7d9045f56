// SPDX-License-Identifier: MIT
#include "midi/jack/jack_library.h"

#include <dlfcn.h>

#include "midi/drivers/drivers.h"

namespace quorvi {
namespace {

#if defined(__APPLE__)
constexpr const char* kJackNames[] = {"libjack.0.dylib", "libjack.dylib"};
#else
constexpr const char* kJackNames[] = {"libjack.so.0", "libjack.so"};
#endif

}  // namespace

std::shared_ptr<const JackLibrary> JackLibrary::Load(std::string& why) {
  std::shared_ptr<JackLibrary> library(new JackLibrary);
  for (const char* name : kJackNames)
    if ((library->handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
  if (!library->handle_) {
    const char* error = dlerror();
    why = std::string("JACK could not be loaded: ") + (error ? error : "not found");
    return nullptr;
  }
#define QUORVI_JACK_BIND(name)                                                         \
  library->name = reinterpret_cast<decltype(&::name)>(dlsym(library->handle_, #name)); \
  if (!library->name) {                                                                \
    why = "JACK's library lacks " #name;                                               \
    return nullptr;                                                                    \
  }
  QUORVI_JACK_FUNCTIONS(QUORVI_JACK_BIND)
#undef QUORVI_JACK_BIND
  SilenceDriverMessages();  // before any other call: an absent server is an answer, not a message
  return library;
}

#if defined(__SANITIZE_ADDRESS__)
#define QUORVI_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORVI_LEAK_CHECKED 1
#endif
#endif

JackLibrary::~JackLibrary() {
#if !defined(QUORVI_LEAK_CHECKED)
  if (handle_) dlclose(handle_);
#else
  // libjack leaves two static mutexes (96 bytes) behind each time it is unloaded; the
  // leak checker keeps it loaded, so that what it reports is the program's own.
  (void)handle_;
#endif
}

}  // namespace quorvi
