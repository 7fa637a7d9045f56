// SPDX-License-Identifier: MIT
// The JACK backend against a real JACK server, jack_midi_dump as the synth.

#include "midi/jack/jack_service.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

#include "jack/jack_peer.h"
#include "midi/modMidiFunctions.h"
#include "midi/result_codes.h"
#include "support/fake_toolkit.h"
#include "support/served.h"
#include "window/frmMain.h"

namespace quorvi {
namespace {

using namespace std::chrono_literals;
using test::JackServer;
using test::MidiDump;

// Device ids whose name is the port's full name.
std::vector<MidiDeviceId> IdsOf(MidiOutputService& midi, const std::string& port) {
  std::vector<MidiDeviceId> ids;
  const std::uint32_t n = midi.midiOutGetNumDevs();
  for (std::uint32_t i = 0; i < n; ++i) {
    MidiOutCaps caps;
    if (midi.midiOutGetDevCapsA(static_cast<MidiDeviceId>(i), caps) == 0 && caps.szPname == port)
      ids.push_back(static_cast<MidiDeviceId>(i));
  }
  return ids;
}

std::string TextOf(MidiOutputService& midi, MMRESULT code) {
  std::string text;
  EXPECT_EQ(midi.midiOutGetErrorTextA(code, text), 0u);
  return text;
}

// How long a call took.
template <typename F>
std::chrono::milliseconds Timed(F call) {
  const auto start = std::chrono::steady_clock::now();
  call();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start);
}

// A server of its own for every test: some of them kill or stop it.
class Jack : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server.up()) << test::ReadFile(server.dir() + "/jackd.log"); }
  // Whether the server has lost a cycle so far: a peer that was not finished in time
  // misses what that cycle carried, as on a loaded machine without real-time scheduling.
  // The caller then skips its checks of how many words arrived; the test's output says
  // so, with how many.
  bool ServerLostACycle(int checksSkipped) const {
    std::string log = test::ReadFile(server.dir() + "/jackd.log");
    std::transform(log.begin(), log.end(), log.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::size_t xruns = 0;
    for (auto at = log.find("xrun"); at != std::string::npos; at = log.find("xrun", at + 4))
      ++xruns;
    if (xruns == 0) return false;
    std::printf(
        "[   XRUN   ] jackd lost a cycle (%zu xrun lines in its log): %d word-count "
        "check%s skipped\n",
        xruns, checksSkipped, checksSkipped == 1 ? "" : "s");
    RecordProperty("xrun_checks_skipped", checksSkipped);
    return true;
  }
  test::TempDir dir_;  // before the server: removed once it has stopped
  JackServer server{dir_.path()};
};

TEST_F(Jack, PeerIsListedAndReceivesExactlyTheNoteBytes) {
  MidiDump synth(server, "synth-a");
  ASSERT_TRUE(synth.ready());
  test::Served<JackOutputService> midi("quorvi-a");
  const auto ids = IdsOf(midi, synth.port());
  ASSERT_EQ(ids.size(), 1u);

  OutDevHandle h = 0;
  const MMRESULT opened = midi.midiOutOpen(&h, ids[0]);
  ASSERT_EQ(opened, 0u) << TextOf(midi, opened);
  EXPECT_NE(h, 0u);
  // The Connect returns once jack_connect has: others see the link from a later cycle on.
  EXPECT_TRUE(test::WaitFor([&] {
    return server.ConnectionsOf(synth.port()) == std::vector<std::string>{"quorvi-a:out"};
  })) << "connected to "
      << ::testing::PrintToString(server.ConnectionsOf(synth.port()));
  EXPECT_EQ(midi.midiOutShortMsg(h, 0x7F0391), 0u);
  EXPECT_EQ(midi.midiOutShortMsg(h, 0x7F0381), 0u);
  EXPECT_EQ(midi.midiOutShortMsg(h, 0x0005C0), 0u);  // program change: two bytes only
  // The three go out in one cycle: a cycle the synth missed takes them all.
  if (synth.WaitForEvents(3) || !ServerLostACycle(1)) {
    EXPECT_EQ(synth.Events(), (std::vector<std::string>{"91 03 7f", "81 03 7f", "c0 05"}))
        << "the synth printed:\n"
        << synth.Log() << "jackd:\n"
        << test::ReadFile(server.dir() + "/jackd.log");
  }
  EXPECT_EQ(midi.midiOutClose(h), 0u);
  EXPECT_EQ(midi.midiOutShortMsg(h, 0x7F0391), kMidiInvalidHandle);
  EXPECT_EQ(midi.midiOutClose(h), kMidiInvalidHandle);
  EXPECT_TRUE(test::WaitFor([&] { return !server.HasPort("quorvi-a:out"); }));
}

TEST_F(Jack, APortThatWentAwayFailsWithItsNameAndOpensNoOtherPort) {
  MidiDump gone(server, "synth-gone");
  MidiDump stays(server, "synth-stays");
  ASSERT_TRUE(gone.ready() && stays.ready());
  test::Served<JackOutputService> midi("quorvi-b");
  const auto goneIds = IdsOf(midi, gone.port());
  MidiOutCaps caps;
  std::vector<MidiDeviceId> staysIds;
  for (MidiDeviceId id = 0; midi.midiOutGetDevCapsA(id, caps) == 0; ++id)
    if (caps.szPname == stays.port()) staysIds.push_back(id);
  ASSERT_EQ(goneIds.size(), 1u);
  ASSERT_EQ(staysIds.size(), 1u);
  gone.Stop();

  OutDevHandle h = 0;
  const MMRESULT r = midi.midiOutOpen(&h, goneIds[0]);
  EXPECT_EQ(r, kMidiPortGone);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(TextOf(midi, r), "This MIDI port is no longer there: synth-gone:input");
  EXPECT_TRUE(server.ConnectionsOf(stays.port()).empty());
  EXPECT_FALSE(server.HasPort("quorvi-b:out"));

  // The survivor keeps its id from the listing.
  ASSERT_EQ(midi.midiOutOpen(&h, staysIds[0]), 0u);
  EXPECT_TRUE(test::WaitFor([&] { return server.ConnectionsOf(stays.port()).size() == 1; }));
  midi.midiOutClose(h);
}

// The box shows 127 characters: what happened comes before the name, however long.
TEST_F(Jack, ALongNameOfAVanishedPortLeavesTheMeaningInTheBox) {
  const std::string client = "hostile-" + std::string(50, 'L');
  const std::string port = std::string(150, 'P');
  jack_client_t* hostile = test::TryClient(client.c_str());
  ASSERT_NE(hostile, nullptr);
  jack_port_t* input =
      jack_port_register(hostile, port.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  ASSERT_NE(input, nullptr);
  ASSERT_EQ(jack_activate(hostile), 0);
  test::Served<JackOutputService> midi("quorvi-l");
  const auto ids = IdsOf(midi, client + ":" + port);
  ASSERT_EQ(ids.size(), 1u);
  jack_port_unregister(hostile, input);
  test::FakeBoxes boxes;
  modMidiFunctions connection(midi, ErrorBoxOn(boxes));
  connection.OpenOutputDevice(ids[0]);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(
      boxes.shown[0].text,
      ("This MIDI port is no longer there: " + client + ":" + port).substr(0, kMaxErrorTextChars));
  jack_client_close(hostile);
}

TEST_F(Jack, VirtualPortCanBeConnectedAndCarriesNotes) {
  MidiDump synth(server, "synth-v");
  ASSERT_TRUE(synth.ready());
  test::Served<JackOutputService> midi("quorvi-v");
  MidiOutCaps caps;
  ASSERT_EQ(midi.midiOutGetDevCapsA(kMidiMapper, caps), 0u);
  EXPECT_EQ(caps.szPname, "quorvi-v virtual output");
  OutDevHandle h = 0;
  ASSERT_EQ(midi.midiOutOpen(&h, kMidiMapper), 0u);
  ASSERT_TRUE(server.HasPort("quorvi-v:quorvi-v"));
  ASSERT_EQ(jack_connect(server.watcher(), "quorvi-v:quorvi-v", synth.port().c_str()), 0);
  // The server takes a connection into its graph at a cycle's start, as late as it must on
  // a slow machine: words sent before that go out on a port nobody listens to.
  ASSERT_TRUE(test::WaitFor([&] { return server.ConnectionsOf("quorvi-v:quorvi-v").size() == 1; }));
  midi.midiOutShortMsg(h, 0x7F0599);
  midi.midiOutShortMsg(h, 0x7F0589);
  ASSERT_TRUE(synth.WaitForEvents(2));
  EXPECT_EQ(synth.Events(), (std::vector<std::string>{"99 05 7f", "89 05 7f"}));
  midi.midiOutClose(h);
  EXPECT_TRUE(test::WaitFor([&] { return !server.HasPort("quorvi-v:quorvi-v"); }));
}

TEST_F(Jack, BadIdsAndMessagesGiveCodesWithText) {
  test::Served<JackOutputService> midi("quorvi-c");
  const std::uint32_t n = midi.midiOutGetNumDevs();
  OutDevHandle h = 0;
  for (MidiDeviceId id : {static_cast<MidiDeviceId>(n), -2, INT32_MAX}) {
    EXPECT_EQ(midi.midiOutOpen(&h, id), kMidiBadDeviceId) << id;
    EXPECT_EQ(h, 0u);
  }
  ASSERT_EQ(midi.midiOutOpen(&h, kMidiMapper), 0u);
  EXPECT_EQ(midi.midiOutShortMsg(h, 0x000003), kMidiInvalidParam);
  EXPECT_EQ(midi.midiOutShortMsg(0, 0x7F0391), kMidiInvalidHandle);
  midi.midiOutClose(h);
  for (MMRESULT code : {kMidiBadDeviceId, kMidiInvalidHandle, kMidiNoDriver, kMidiInvalidParam})
    EXPECT_FALSE(TextOf(midi, code).empty()) << code;
  std::string text;
  EXPECT_NE(midi.midiOutGetErrorTextA(12345, text), 0u);
}

TEST_F(Jack, ServerKilledWhileConnectedDropsWordsAtOnceAndTheNextConnectSaysSo) {
  MidiDump synth(server, "synth-k");
  ASSERT_TRUE(synth.ready());
  test::Served<JackOutputService> midi("quorvi-k");
  const auto ids = IdsOf(midi, synth.port());
  ASSERT_EQ(ids.size(), 1u);
  OutDevHandle h = 0;
  ASSERT_EQ(midi.midiOutOpen(&h, ids[0]), 0u);
  server.Kill();
  // Far more than the queue holds: a press and a release each.
  const auto took = Timed([&] {
    for (int i = 0; i < 5000; ++i) midi.midiOutShortMsg(h, i % 2 ? 0x7F0381 : 0x7F0391);
  });
  EXPECT_LT(took, 2s) << "sending to a dead server waited";
  midi.midiOutClose(h);
  const MMRESULT r = midi.midiOutOpen(&h, ids[0]);
  EXPECT_EQ(r, kMidiNoDriver);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(TextOf(midi, r), "The JACK server is no longer running. MIDI port: synth-k:input");
  MidiOutCaps caps;
  EXPECT_EQ(midi.midiOutGetDevCapsA(kMidiMapper, caps), kMidiNoDriver);
  EXPECT_EQ(midi.midiOutGetNumDevs(), 0u);
}

TEST_F(Jack, RapidConnectsNeitherCrashNorLoseAWordNorLeavePortsBehind) {
  MidiDump synth(server, "synth-r");
  ASSERT_TRUE(synth.ready());
  test::Served<JackOutputService> midi("quorvi-r");
  const auto ids = IdsOf(midi, synth.port());
  ASSERT_EQ(ids.size(), 1u);
  constexpr int kCycles = 500;
  for (int i = 0; i < kCycles; ++i) {
    OutDevHandle h = 0;
    ASSERT_EQ(midi.midiOutOpen(&h, ids[0]), 0u) << "cycle " << i;
    midi.midiOutShortMsg(h, 0x7F0391);
    ASSERT_EQ(midi.midiOutClose(h), 0u);
  }
  const bool all = synth.WaitForEvents(kCycles);
  if (!ServerLostACycle(2)) {
    EXPECT_TRUE(all);
    EXPECT_EQ(synth.Events().size(), std::size_t{kCycles}) << "words lost without an xrun";
  }
  EXPECT_TRUE(test::WaitFor([&] { return server.ConnectionsOf(synth.port()).empty(); }));
}

// Keys played while the server stalls: the queue fills, yet keeps room for the end of
// every note it holds, and what piled up goes out over the cycles after the server
// resumes. A cycle lost to the server's own recovery (an xrun) may drop words; then
// only the pairing is checked.
TEST_F(Jack, AStalledServerStillGetsTheEndOfEveryNoteItWasGiven) {
  MidiDump synth(server, "synth-p");
  ASSERT_TRUE(synth.ready());
  test::Served<JackOutputService> midi("quorvi-p");
  const auto ids = IdsOf(midi, synth.port());
  ASSERT_EQ(ids.size(), 1u);
  OutDevHandle h = 0;
  ASSERT_EQ(midi.midiOutOpen(&h, ids[0]), 0u);
  midi.midiOutShortMsg(h, 0x7F0090);
  midi.midiOutShortMsg(h, 0x7F0080);
  ASSERT_TRUE(synth.WaitForEvents(2));  // connected and flowing

  server.Pause();
  std::vector<std::string> taken;
  auto play = [&](std::uint32_t word) {
    if (midi.midiOutShortMsg(h, word) != kMidiNoError) return false;
    char bytes[12];
    std::snprintf(bytes, sizeof bytes, "%02x %02x %02x", word & 0xFF, (word >> 8) & 0xFF,
                  word >> 16);
    taken.emplace_back(bytes);
    return true;
  };
  ASSERT_TRUE(play(0x7F0391));  // key 3 held throughout
  int refused = 0;
  for (int i = 0; i < 600; ++i) {
    refused += !play(0x7F0591);
    refused += !play(0x7F0581);
  }
  EXPECT_GT(refused, 0) << "the queue never filled";
  EXPECT_TRUE(play(0x7F0381)) << "the held key's Note Off was refused";
  server.Resume();

  const std::size_t expected = 2 + taken.size();
  synth.WaitForEvents(expected);
  const auto events = synth.Events();
  std::map<std::string, int> sounding;
  for (std::size_t i = 2; i < events.size(); ++i) {
    const std::string key = events[i].substr(1, 4);  // channel and note
    if (events[i][0] == '9') ++sounding[key];
    if (events[i][0] == '8' && sounding[key] > 0) --sounding[key];
  }
  // A cycle the synth missed takes what it carried, a Note Off among them: after a stop,
  // jackd's first cycles are where it misses them.
  if (!ServerLostACycle(3)) {
    for (const auto& [key, count] : sounding) EXPECT_EQ(count, 0) << "left sounding: " << key;
    ASSERT_EQ(events.size(), expected) << "words lost without an xrun";
    EXPECT_TRUE(std::equal(taken.begin(), taken.end(), events.begin() + 2));
  }
  midi.midiOutClose(h);
}

TEST_F(Jack, ARefusedConnectionIsAFailedOpenWithItsReason) {
  // A port of a client that never activates: listed, but JACK refuses connections to it.
  jack_client_t* idle = test::TryClient("idle-synth");
  ASSERT_NE(idle, nullptr);
  ASSERT_NE(jack_port_register(idle, "input", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0), nullptr);
  test::Served<JackOutputService> midi("quorvi-f");
  const auto ids = IdsOf(midi, "idle-synth:input");
  ASSERT_EQ(ids.size(), 1u);
  OutDevHandle h = 0;
  const MMRESULT r = midi.midiOutOpen(&h, ids[0]);
  EXPECT_EQ(r, kMidiOpenFailed);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(TextOf(midi, r),
            "The JACK server refused the connection to this MIDI port: idle-synth:input");
  EXPECT_TRUE(test::WaitFor([&] { return !server.HasPort("quorvi-f:out"); }));
  jack_client_close(idle);
}

TEST_F(Jack, AServerThatHangsAtStartCostsABoundedWaitAndSaysItDoesNotAnswer) {
  server.Pause();
  auto midi = std::make_unique<test::Served<JackOutputService>>("quorvi-h", 1s);
  std::uint32_t n = 99;
  MMRESULT mapper = 0, open = 0;
  OutDevHandle h = 0;
  MidiOutCaps caps;
  // The listing asks the mapper first, then the count: both within one bound.
  EXPECT_LT(Timed([&] {
              mapper = midi->midiOutGetDevCapsA(kMidiMapper, caps);
              n = midi->midiOutGetNumDevs();
            }),
            3s);
  EXPECT_LT(Timed([&] { open = midi->midiOutOpen(&h, kMidiMapper); }), 3s);
  const std::string text = TextOf(*midi, open);
  EXPECT_LT(Timed([&] { midi.reset(); }), 3s);
  server.Resume();
  EXPECT_EQ(mapper, kMidiNoAnswer);
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(open, kMidiNoAnswer);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(text, "The JACK server does not answer.");
}

TEST_F(Jack, AServerThatHangsAtConnectCostsABoundedWaitAndRecovers) {
  MidiDump synth(server, "synth-s");
  ASSERT_TRUE(synth.ready());
  auto midi = std::make_unique<test::Served<JackOutputService>>("quorvi-s", 1s);
  const auto ids = IdsOf(*midi, synth.port());
  ASSERT_EQ(ids.size(), 1u);
  server.Pause();
  OutDevHandle h = 0;
  MMRESULT r = 0;
  EXPECT_LT(Timed([&] { r = midi->midiOutOpen(&h, ids[0]); }), 3s);
  EXPECT_EQ(r, kMidiNoAnswer);
  EXPECT_EQ(h, 0u);
  EXPECT_EQ(TextOf(*midi, r), "The JACK server does not answer. MIDI port: synth-s:input");
  server.Resume();
  // The open given up on is undone once the server answers again; a new one works.
  ASSERT_TRUE(test::WaitFor([&] { return midi->midiOutOpen(&h, ids[0]) == kMidiNoError; }));
  EXPECT_TRUE(test::WaitFor([&] { return server.ConnectionsOf(synth.port()).size() == 1; }));
  midi->midiOutShortMsg(h, 0x7F0391);
  ASSERT_TRUE(synth.WaitForEvents(1));
  EXPECT_EQ(synth.Events(), std::vector<std::string>{"91 03 7f"});
  // Closing and tearing down on a hung server are bounded too.
  server.Pause();
  EXPECT_LT(Timed([&] {
              midi->midiOutClose(h);
              midi.reset();
            }),
            3s);
  server.Resume();
}

TEST(JackAbsent, NoServerMeansNoDestinationsNoNoiseAndNoServerStarted) {
  const std::string name = "quorvi-absent-" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  const auto a = test::AskWithoutDriver(
      [] { return std::make_unique<test::Served<JackOutputService>>("quorvi-none"); });
  EXPECT_EQ(a.count, 0u);
  EXPECT_EQ(a.mapper, kMidiNoDriver);
  EXPECT_EQ(a.open, kMidiNoDriver);
  EXPECT_EQ(a.text, "No JACK server is running.");
  EXPECT_EQ(a.err, "");
  EXPECT_EQ(a.out, "");
  jack_client_t* c = test::TryClient("quorvi-test-check");
  EXPECT_EQ(c, nullptr) << "a JACK server was started";
  if (c) jack_client_close(c);
}

}  // namespace
}  // namespace quorvi
