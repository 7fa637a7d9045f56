// SPDX-License-Identifier: MIT
// The RtMidi backend where it still serves on Linux (the ALSA sequencer), and the port
// services joined as the program joins them, against a real JACK server.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "jack/jack_peer.h"
#include "midi/catalogue.h"
#include "midi/jack/jack_service.h"
#include "midi/joined_service.h"
#include "midi/result_codes.h"
#include "midi/rtmidi/rtmidi_loader.h"
#include "midi/rtmidi/rtmidi_service.h"
#include "support/fake_toolkit.h"
#include "support/served.h"

namespace quorvi {
namespace {

bool HasSequencer() { return access("/dev/snd/seq", R_OK | W_OK) == 0; }

std::string TestDir() {
  std::string dir = "/tmp/quorvi-rtmidi-XXXXXX";
  return mkdtemp(dir.data());
}

TEST(RtMidiAlsa, AnAbsentSequencerStaysSilentAndOffersNothing) {
  if (HasSequencer()) GTEST_SKIP() << "this machine has an ALSA sequencer";
  const auto a = test::AskWithoutDriver(
      [] { return std::make_unique<test::Served<RtMidiOutputService>>("quorvi-alsa"); });
  EXPECT_EQ(a.out, "");
  EXPECT_EQ(a.err, "");
  EXPECT_EQ(a.count, 0u);
  EXPECT_EQ(a.mapper, kMidiNoDriver);
  EXPECT_EQ(a.open, kMidiNoDriver);
  EXPECT_EQ(a.text, MidiResultText(kMidiNoDriver));
}

// The program's RtMidi comes from a module, loaded only where the sequencer is. Without
// it the service answers as an absent driver, silently, and says why it is missing.
TEST(RtMidiModule, LoadedOnlyWhereTheSequencerIsAndAnsweringAsAnAbsentDriverWithout) {
  struct Case {
    const char* what;
    bool present;
    std::string dir;
    bool loaded;
    std::string text;  // expected in the mapper open's error text
  };
  const Case cases[] = {
      {"no sequencer", false, QUORVI_TEST_MODULE_DIR, false, MidiResultText(kMidiNoDriver)},
      {"sequencer, no module", true, "/nonexistent", false, "module could not be loaded"},
      // The real module; with no sequencer here RtMidi itself finds no driver.
      {"sequencer, module", true, QUORVI_TEST_MODULE_DIR, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto a = test::AskWithoutDriver([&] {
      auto made = std::make_unique<test::Served<LoadedRtMidiService>>("quorvi-alsa", c.dir,
                                                                      [&c] { return c.present; });
      EXPECT_EQ(made->backend().Loaded(), c.loaded);
      return made;
    });
    EXPECT_EQ(a.out, "");
    EXPECT_EQ(a.err, "");
    if (HasSequencer()) continue;  // the real module would find real ports
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.mapper, kMidiNoDriver);
    EXPECT_EQ(a.open, kMidiNoDriver);
    EXPECT_NE(a.text.find(c.text), std::string::npos) << a.text;
  }
}

TEST(RtMidiModule, ASequencerThatAppearsLaterIsFoundAtTheNextCount) {
  bool present = false;
  LoadedRtMidiService alsa("quorvi-alsa", QUORVI_TEST_MODULE_DIR, [&present] { return present; });
  EXPECT_FALSE(alsa.Loaded());
  alsa.Count();
  EXPECT_FALSE(alsa.Loaded());
  present = true;
  alsa.Count();
  EXPECT_TRUE(alsa.Loaded());
  EXPECT_EQ(alsa.LoadFailure(), "");
}

class PortServices : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.up()) << test::ReadFile(server.dir() + "/jackd.log"); }
  test::JackServer server{TestDir()};
};

TEST_F(PortServices, RtMidiLeavesJackToItsOwnBackendAndJacksVirtualPortIsTheMapper) {
  test::MidiDump synth(server, "synth-j");
  ASSERT_TRUE(synth.ready());
  JackOutputService jack("quorvi-j");
  RtMidiOutputService alsa("quorvi-j");
  JoinedService backends(jack, alsa, {"JACK", "ALSA"});
  BackendService ports(backends);
  test::FakeList list;
  ListOutputDevices(ports, list);
  ASSERT_FALSE(list.entries.empty());
  EXPECT_EQ(list.entries[0], (test::Entry{"quorvi-j virtual output", kMidiMapper}));
  // JACK's ports come once, from JACK's backend; without ALSA ports no label is needed.
  std::size_t synths = 0;
  for (const auto& entry : list.entries) synths += entry.text == synth.port();
  EXPECT_EQ(synths, 1u);
  if (!HasSequencer()) {
    EXPECT_EQ(list.entries.size(), 2u);
  }

  OutDevHandle h = 0;
  ASSERT_EQ(ports.midiOutOpen(&h, kMidiMapper), 0u);
  EXPECT_TRUE(server.HasPort("quorvi-j:quorvi-j"));
  ports.midiOutClose(h);
  // No client of RtMidi's in the server: the only one under this name is JACK's backend.
  const char** clients = jack_get_ports(server.watcher(), "^quorvi-j", nullptr, 0);
  std::size_t count = 0;
  for (const char** c = clients; c && *c; ++c) ++count;
  if (clients) jack_free(clients);
  EXPECT_LE(count, 1u);
}

}  // namespace
}  // namespace quorvi
