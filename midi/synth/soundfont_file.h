// SPDX-License-Identifier: MIT
#pragma once
// The soundfont's file as a load reads it, through FluidSynth file calls of ours: a
// closed device's load stops at its next piece, and a test can hold a load at any piece.
// The name the load hands FluidSynth carries a mark: FluidSynth's own loader, tried after
// ours, then finds no file and reads nothing again.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "midi/synth/fluid_library.h"

namespace quorvi {

// What a load's thread tells the file calls of its load, and what they tell it back.
struct LoadContext {
  const std::atomic<bool>& abandoned;                // closed: the next piece is not read
  const std::function<void(std::uint64_t)>& during;  // before each read and each 1 MiB of one
  // The first error during the load, else its first warning: later ones follow from it
  // (FluidSynth's own loader, tried after ours, finds no file).
  std::string error, warning;
  // The file failed under the load: it could not be read whole as its first opening
  // found it, as when it was cut short meanwhile. FluidSynth passes over a preset's
  // samples it cannot read, and the load would end without them, silent.
  bool fileFailed = false;
  std::uint64_t size = 0;  // the file's, as the load's first opening found it
  bool opened = false;
};

// The load the calling thread runs while this lives; the file calls read for it.
class LoadOnThisThread {
 public:
  explicit LoadOnThisThread(LoadContext& load);
  ~LoadOnThisThread();
  LoadOnThisThread(const LoadOnThisThread&) = delete;
  LoadOnThisThread& operator=(const LoadOnThisThread&) = delete;
};
// The calling thread's load; null outside one.
LoadContext* CurrentLoad();

// The name of the soundfont at path as a load hands it to FluidSynth.
std::string MarkedFontName(const std::string& path);

// Makes loader read soundfonts through our file calls.
void UseOurFileCalls(const FluidLibrary& fluid, fluid_sfloader_t* loader);

}  // namespace quorvi
