// SPDX-License-Identifier: MIT
#pragma once
// Whether a file is a soundfont FluidSynth can read, from its chunk headers alone, so
// that a Connect can say at once why it cannot load.

#include <string>

namespace quorvi {

inline constexpr const char* kNotASoundFont = "not a SoundFont file";

// What keeps the file at path from being a soundfont: kNotASoundFont, "cut short" or
// "damaged"; empty if nothing does. Only a regular file is read, and never waited for:
// a FIFO in its place must not block.
std::string SoundFontFault(const std::string& path);

}  // namespace quorvi
