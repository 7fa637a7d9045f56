// SPDX-License-Identifier: MIT
#include "midi/synth/fluid_library.h"

#include <dlfcn.h>

#include <mutex>

#include "midi/platform/platform.h"

namespace quorvi {
namespace {

#if defined(__APPLE__)
constexpr const char* kFluidNames[] = {"libfluidsynth.3.dylib", "libfluidsynth.dylib"};
constexpr const char* kGlibNames[] = {"libglib-2.0.0.dylib", "libglib-2.0.dylib"};
#else
// Open tries these in order, so the name with the ABI version wins over the bare one, which on
// Linux often comes only with development packages.
constexpr const char* kFluidNames[] = {"libfluidsynth.so.3", "libfluidsynth.so"};
constexpr const char* kGlibNames[] = {"libglib-2.0.so.0", "libglib-2.0.so"};
#endif

// F is deduced from the field passed as out, so the untyped symbol takes that field's declared
// type.
template <typename F>
bool Bind(void* library, const char* name, F& out, std::string& why) {
  out = reinterpret_cast<F>(dlsym(library, name));
  if (!out) why = std::string("FluidSynth lacks ") + name;
  return out != nullptr;
}

template <std::size_t N>
void* Open(const char* const (&names)[N], std::string& why) {
  for (const char* name : names)
    if (void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return library;
  // Reading dlerror clears it, hence one call kept in a variable; it describes the last name
  // tried.
  const char* error = dlerror();
  why = error ? error : "not found";
  return nullptr;
}

}  // namespace

const FluidLibrary* FluidLibrary::Load(std::string& why) {
  static FluidLibrary library;
  static std::string failure;
  static const FluidLibrary* loaded = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    void* fluid = Open(kFluidNames, failure);
    // GLib is skipped when FluidSynth did not open, so failure keeps FluidSynth's reason.
    void* glib = fluid ? Open(kGlibNames, failure) : nullptr;
    if (!glib) {
      failure = "FluidSynth could not be loaded: " + failure;
      // A normal return still completes call_once: a failure is final and later calls get the same
      // reason.
      return;
    }
#define QUORVI_FLUID_BIND(name) \
  if (!Bind(fluid, #name, library.name, failure)) return;
    QUORVI_FLUID_FUNCTIONS(QUORVI_FLUID_BIND)
#undef QUORVI_FLUID_BIND
    if (!Bind(glib, "g_log_set_handler", library.g_log_set_handler, failure)) return;
    SilenceDriverLibraries();  // FluidSynth brings ALSA and libjack for its audio drivers
    // Set last, so a non-null loaded means every pointer is bound.
    loaded = &library;
  });
  if (!loaded) why = failure;
  return loaded;
}

}  // namespace quorvi
