// SPDX-License-Identifier: MIT
#pragma once
// FluidSynth, loaded when the built-in synthesizer is first opened rather than when
// the program starts: its many libraries would otherwise slow every start-up.

#include <fluidsynth.h>
#include <glib.h>

#include <string>

namespace quorvi {

// clang-format off
#define QUORVI_FLUID_FUNCTIONS(X) \
  X(new_fluid_settings) \
  X(delete_fluid_settings) \
  X(fluid_settings_setint) \
  X(fluid_settings_setstr) \
  X(fluid_settings_foreach_option) \
  X(new_fluid_synth) \
  X(delete_fluid_synth) \
  X(fluid_synth_sfload) \
  X(new_fluid_defsfloader) \
  X(fluid_sfloader_set_callbacks) \
  X(fluid_synth_add_sfloader) \
  X(new_fluid_audio_driver) \
  X(delete_fluid_audio_driver) \
  X(fluid_set_log_function) \
  X(fluid_synth_noteon) \
  X(fluid_synth_noteoff) \
  X(fluid_synth_write_float)
// clang-format on

struct FluidLibrary {
#define QUORVI_FLUID_POINTER(name) decltype(&::name) name = nullptr;
  QUORVI_FLUID_FUNCTIONS(QUORVI_FLUID_POINTER)
#undef QUORVI_FLUID_POINTER
  decltype(&::g_log_set_handler) g_log_set_handler = nullptr;  // GLib comes with FluidSynth

  // Loads the library once for the whole run; null, with the reason in why, if it cannot.
  static const FluidLibrary* Load(std::string& why);
};

}  // namespace quorvi
