// SPDX-License-Identifier: MIT
// The RtMidi backend where it still serves on Linux (the ALSA sequencer), and the port
// services joined as the program joins them, against a real JACK server.

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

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
    if (HasSequencer()) {
      // The real module answers with the sequencer's own ports and our virtual output.
      if (c.loaded) {
        EXPECT_GE(a.count, 1u);  // the kernel's Midi Through at least
        EXPECT_EQ(a.mapper, kMidiNoError);
        EXPECT_EQ(a.open, kMidiNoError);
      }
      continue;
    }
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

// A sequencer client of the test's own with one port to play into, reading what arrives.
class SeqListener {
 public:
  explicit SeqListener(const char* name) {
    if (snd_seq_open(&seq_, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK) < 0) return;
    snd_seq_set_client_name(seq_, name);
    port_ =
        snd_seq_create_simple_port(seq_, name, SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  }
  ~SeqListener() { Leave(); }
  bool ready() const { return seq_ && port_ >= 0; }
  void Leave() {
    if (seq_) snd_seq_close(seq_);
    seq_ = nullptr;
  }
  // The next note's bytes as a short message word, 0 when none came within 5 s.
  std::uint32_t NextNote() {
    const int n = snd_seq_poll_descriptors_count(seq_, POLLIN);
    std::vector<pollfd> fds(static_cast<std::size_t>(n));
    snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(n), POLLIN);
    for (int waited = 0; waited < 50;) {
      snd_seq_event_t* ev = nullptr;
      if (snd_seq_event_input(seq_, &ev) >= 0 && ev) {
        if (ev->type != SND_SEQ_EVENT_NOTEON && ev->type != SND_SEQ_EVENT_NOTEOFF) continue;
        const std::uint32_t kind = ev->type == SND_SEQ_EVENT_NOTEON ? 0x90 : 0x80;
        return kind | ev->data.note.channel | std::uint32_t{ev->data.note.note} << 8 |
               std::uint32_t{ev->data.note.velocity} << 16;
      }
      if (poll(fds.data(), fds.size(), 100) == 0) ++waited;
    }
    return 0;
  }

 private:
  snd_seq_t* seq_ = nullptr;
  int port_ = -1;
};

// With the sequencer: our port found among the others by its name, the exact notes, and
// the port gone once its client has left.
TEST(RtMidiAlsa, WithTheSequencerItFindsAPortPlaysItExactlyAndNoticesItGone) {
  if (!HasSequencer()) GTEST_SKIP() << "no ALSA sequencer here (the ALSA tier runs this)";
  SeqListener listener("quorvi-test-listener");
  ASSERT_TRUE(listener.ready());
  RtMidiOutputService alsa("quorvi-alsa");
  const std::uint32_t n = alsa.Count();
  MidiDeviceId id = -1;
  for (std::uint32_t i = 0; i < n; ++i) {
    MidiOutCaps caps;
    ASSERT_TRUE(alsa.Caps(static_cast<MidiDeviceId>(i), caps).ok());
    if (caps.szPname.rfind("quorvi-test-listener:quorvi-test-listener ", 0) == 0)
      id = static_cast<MidiDeviceId>(i);
  }
  ASSERT_NE(id, -1) << "the listener's port is not listed";
  OutDevHandle h = 0;
  ASSERT_TRUE(alsa.Open(h, id).ok());
  for (std::uint32_t word : {0x7F0391u, 0x7F0381u, 0x7F098Fu}) {
    EXPECT_EQ(alsa.Send(h, word), kMidiNoError);
    EXPECT_EQ(listener.NextNote(), word);
  }
  EXPECT_TRUE(alsa.Close(h).ok());

  listener.Leave();
  OutDevHandle gone = 0;
  const MidiStatus status = alsa.Open(gone, id);
  EXPECT_EQ(status.code, kMidiPortGone);
  EXPECT_NE(status.text.find("quorvi-test-listener"), std::string::npos) << status.text;
  EXPECT_EQ(gone, 0u);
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
