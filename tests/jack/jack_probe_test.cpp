// SPDX-License-Identifier: MIT
// Whether a JACK server may answer, decided from folders the test makes: no server runs.

#include "midi/jack/jack_probe.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace quorvi {
namespace {

namespace fs = std::filesystem;

// Builds small folder trees holding the traces a JACK or PipeWire setup would leave, and checks
// what JackServerMayAnswer concludes from them. Each row of the table fills a fresh temporary root
// and may adjust the JackPlaces that point into it; the loop then compares the answer with the one
// the row expects. Touch makes the parent folders as well, so a row names just the files that
// matter to it, and whatever it leaves out does not exist.
void Touch(const fs::path& path) {
  fs::create_directories(path.parent_path());
  std::ofstream(path).put('x');
}

TEST(JackProbe, ALibraryIsLoadedOnlyWhereAServersSocketIsFound) {
  const std::string uid = "1000";
  const std::string pwLib = "usr/lib/x86_64-linux-gnu/pipewire-0.3/jack";
  struct Case {
    const char* what;
    std::function<void(const fs::path& root, JackPlaces&)> make;
    bool mayAnswer;
  };
  const Case cases[] = {
      {"nothing", [](const fs::path&, JackPlaces&) {}, false},
      {"jackd2's default server",
       [&](const fs::path& root, JackPlaces&) {
         Touch(root / "shm" / ("jack_default_" + uid + "_0"));
       },
       true},
      {"jackd2's server of JACK_DEFAULT_SERVER",
       [&](const fs::path& root, JackPlaces& p) {
         // The server's name is part of the socket's: "studio" with uid 1000 gives
         // jack_studio_1000_0.
         p.server = "studio";
         Touch(root / "shm" / ("jack_studio_" + uid + "_0"));
       },
       true},
      {"the default server where another is asked for",
       [&](const fs::path& root, JackPlaces& p) {
         // The same socket as in the first default-server row, yet the answer turns to false
         // because the name asked for differs.
         p.server = "studio";
         Touch(root / "shm" / ("jack_default_" + uid + "_0"));
       },
       false},
      {"another user's server",
       [](const fs::path& root, JackPlaces&) { Touch(root / "shm" / "jack_default_0_0"); }, false},
      {"JACK1's folder",
       [&](const fs::path& root, JackPlaces&) {
         fs::create_directories(root / "shm" / ("jack-" + uid) / "default");
       },
       true},
      {"a promiscuous server, whose sockets another id names",
       [](const fs::path&, JackPlaces& p) { p.promiscuous = true; }, true},
      {"PipeWire with jackd's libjack",
       [](const fs::path& root, JackPlaces&) {
         // PipeWire's socket alone is not enough: the libjack found here lies in the system's
         // folder and is not PipeWire's.
         Touch(root / "run" / "pipewire-0");
         Touch(root / "sys" / "libjack.so.0");
       },
       false},
      {"PipeWire under pw-jack",
       [&](const fs::path& root, JackPlaces& p) {
         Touch(root / "run" / "pipewire-0");
         Touch(root / "sys" / "libjack.so.0");
         Touch(root / pwLib / "libjack.so.0");
         // ${LIB} stays literal, as the dynamic loader's own token. The library lies under
         // usr/lib/x86_64-linux-gnu, so the row passes only if the probe resolves the token to
         // that folder.
         p.libraryPath = (root / "usr/${LIB}/pipewire-0.3/jack").string() + ":/nowhere";
       },
       true},
      {"PipeWire's libjack made the system's through ld.so.conf.d",
       [&](const fs::path& root, JackPlaces&) {
         Touch(root / "run" / "pipewire-0");
         Touch(root / "sys" / "libjack.so.0");
         Touch(root / pwLib / "libjack.so.0");
         fs::create_directories(root / "conf");
         // The stream is a temporary, closed at the end of the statement, so both lines are on
         // disk before the probe reads them.
         std::ofstream(root / "conf" / "pipewire-jack.conf") << "# PipeWire's JACK\n"
                                                             << (root / pwLib).string() << "\n";
       },
       true},
      {"the system's libjack a link to PipeWire's",
       [&](const fs::path& root, JackPlaces&) {
         Touch(root / "run" / "pipewire-0");
         Touch(root / pwLib / "libjack.so.0");
         fs::create_directories(root / "sys");
         fs::create_symlink(root / pwLib / "libjack.so.0", root / "sys" / "libjack.so.0");
       },
       true},
      {"PipeWire's libjack without PipeWire",
       [&](const fs::path& root, JackPlaces& p) {
         // No run/pipewire-0 is made, so the right library has no server to reach.
         Touch(root / pwLib / "libjack.so.0");
         p.libraryPath = (root / pwLib).string();
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = (fs::temp_directory_path() / "quorvi-probe-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const fs::path root = dir;
    JackPlaces places;
    places.shm = (root / "shm").string();
    // Matches the uid string in the socket names above, whoever runs the test.
    places.uid = 1000;
    places.pipewireRuntime = (root / "run").string();
    places.loaderConfDir = (root / "conf").string();
    places.systemLibDirs = {(root / "sys").string()};
    // Runs after the defaults are set, so that a row can override them.
    c.make(root, places);
    EXPECT_EQ(JackServerMayAnswer(places), c.mayAnswer);
    fs::remove_all(root);
  }
}

}  // namespace
}  // namespace quorvi
