// SPDX-License-Identifier: MIT
// The floor for start-up and memory: a plain Qt 6 window with quorvi's controls at
// the same pixel geometry and no MIDI at all.

#include "bench/floor_window.h"

int main(int argc, char** argv) { return floor_window::Run(argc, argv, nullptr); }
