// SPDX-License-Identifier: MIT
// The soundfont search: the fixed paths first and in their order, then the XDG data folders.
#include "midi/synth/soundfont_paths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvi {
namespace {

const std::vector<std::string> kFixed{
    "/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf3/default-GM.sf3",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf3/MuseScore_General.sf3",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",   "/usr/share/soundfonts/default.sf2",
    "/usr/share/soundfonts/FluidR3_GM.sf2", "/usr/local/share/soundfonts/default.sf2"};

// Every name of the fixed list under one data folder, in the list's order.
std::vector<std::string> Under(const std::string& dir) {
  return {dir + "/sounds/sf2/default-GM.sf2", dir + "/sounds/sf3/default-GM.sf3",
          dir + "/sounds/sf2/FluidR3_GM.sf2", dir + "/sounds/sf3/MuseScore_General.sf3",
          dir + "/sounds/sf2/TimGM6mb.sf2",   dir + "/soundfonts/default.sf2",
          dir + "/soundfonts/FluidR3_GM.sf2"};
}

std::vector<std::string> Join(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The fixed paths and the default folders' new ones (those under /usr/local/share).
std::vector<std::string> Defaults() {
  auto local = Under("/usr/local/share");
  local.erase(std::remove(local.begin(), local.end(), "/usr/local/share/soundfonts/default.sf2"),
              local.end());
  return Join({kFixed, local});
}

TEST(SoundFontSearch, FixedPathsFirstThenEachDataFolderInItsOrder) {
  struct Case {
    const char* name;
    const char* xdgDataDirs;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases{
      {"unset: the XDG default folders", nullptr, Defaults()},
      {"empty: the same", "", Defaults()},
      {"a Flatpak's", "/app/share:/usr/share", Join({kFixed, Under("/app/share")})},
      {"two folders keep their order", "/b:/a", Join({kFixed, Under("/b"), Under("/a")})},
      {"trailing slashes, empty and relative entries", "/opt/x/::rel/dir:/opt/y",
       Join({kFixed, Under("/opt/x"), Under("/opt/y")})},
      {"a folder twice is searched once", "/opt/x:/opt/x/", Join({kFixed, Under("/opt/x")})},
      {"the root folder", "/", Join({kFixed, Under("")})},
  };
  for (const Case& c : cases) EXPECT_EQ(SoundFontSearchPaths(c.xdgDataDirs), c.expected) << c.name;
}

}  // namespace
}  // namespace quorvi
