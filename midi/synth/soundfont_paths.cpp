// SPDX-License-Identifier: MIT
#include "midi/synth/soundfont_paths.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace quorvi {
namespace {

// Debian's and Ubuntu's soundfont packages, best first; then other distributions'. Each is
// a data folder and a name under it.
struct Known {
  std::string_view dataDir, name;
};
// The order is the ranking inside each folder searched. Two entries share the name
// soundfonts/default.sf2, so every folder yields that path twice and AddOnce drops the second.
constexpr std::array<Known, 8> kKnown{{
    {"/usr/share", "sounds/sf2/default-GM.sf2"},
    {"/usr/share", "sounds/sf3/default-GM.sf3"},
    {"/usr/share", "sounds/sf2/FluidR3_GM.sf2"},
    {"/usr/share", "sounds/sf3/MuseScore_General.sf3"},
    {"/usr/share", "sounds/sf2/TimGM6mb.sf2"},
    {"/usr/share", "soundfonts/default.sf2"},
    {"/usr/share", "soundfonts/FluidR3_GM.sf2"},
    {"/usr/local/share", "soundfonts/default.sf2"},
}};

// A path met again keeps its first, better place in the list; the linear scan is enough for a list
// this short.
void AddOnce(std::vector<std::string>& paths, std::string path) {
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(std::move(path));
}

}  // namespace

std::vector<std::string> SoundFontSearchPaths(const char* xdgDataDirs) {
  std::vector<std::string> paths;
  for (const Known& k : kKnown) AddOnce(paths, std::string(k.dataDir) + "/" + std::string(k.name));

  std::string_view dirs = xdgDataDirs && *xdgDataDirs ? xdgDataDirs : "/usr/local/share:/usr/share";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // Without a colon left, the rest was the last folder and dirs becomes empty, which ends the
    // loop. A doubled colon gives an empty dir, skipped below.
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    while (dir.size() > 1 && dir.back() == '/') dir.remove_suffix(1);
    if (dir.empty() || dir.front() != '/') continue;  // relative folders are not data folders
    // The slash trimming leaves a lone "/" as it is; an empty prefix then gives "/sounds/..." and
    // not "//sounds/...", which AddOnce would take for a different path.
    const std::string prefix = dir == "/" ? "" : std::string(dir);
    for (const Known& k : kKnown) AddOnce(paths, prefix + "/" + std::string(k.name));
  }
  return paths;
}

}  // namespace quorvi
