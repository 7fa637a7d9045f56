// SPDX-License-Identifier: MIT
// The port services joined as the program joins them, against a real JACK server.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "jack/jack_peer.h"
#include "midi/catalogue.h"
#include "midi/jack/jack_service.h"
#include "midi/joined_service.h"
#include "midi/rtmidi/rtmidi_service.h"
#include "support/fake_toolkit.h"
#include "support/served.h"

namespace quorvi {
namespace {

bool HasSequencer() { return access("/dev/snd/seq", R_OK | W_OK) == 0; }

class PortServices : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.up()) << test::ReadFile(server.dir() + "/jackd.log"); }
  test::TempDir dir_;  // before the server: removed once it has stopped
  test::JackServer server{dir_.path()};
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
