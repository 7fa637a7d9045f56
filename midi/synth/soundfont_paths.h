// SPDX-License-Identifier: MIT
// Where the built-in synthesizer looks for its General MIDI soundfont, best first.
#pragma once

#include <string>
#include <vector>

namespace quorvi {

// The distributions' fixed paths under /usr and /usr/local first, in their order; then the
// same file names under each folder of xdgDataDirs (XDG_DATA_DIRS: absolute folders joined
// by ':', "/usr/local/share:/usr/share" when null or empty), where a Flatpak puts /app/share.
// Each path is listed once.
std::vector<std::string> SoundFontSearchPaths(const char* xdgDataDirs);

}  // namespace quorvi
