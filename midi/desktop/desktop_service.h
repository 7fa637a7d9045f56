// SPDX-License-Identifier: MIT
#pragma once
// The MIDI service the desktop program plays through: the built-in synthesizer first,
// then this platform's ports. Built here alone, for the program and its benchmarks.

#include <memory>
#include <string>

#include "midi/output_service.h"

namespace quorvi {

class DesktopService {
 public:
  // Starts reaching the drivers at once: let it overlap the toolkit's start.
  explicit DesktopService(const std::string& clientName);
  ~DesktopService();
  DesktopService(const DesktopService&) = delete;
  DesktopService& operator=(const DesktopService&) = delete;

  MidiOutputService& midi();

 private:
  struct Backends;
  std::unique_ptr<Backends> backends_;
};

}  // namespace quorvi
