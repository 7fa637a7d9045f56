// SPDX-License-Identifier: MIT
// The RtMidi backend where it still serves on Linux: the ALSA sequencer. Natively without
// one; the tier's VM runs them again with a real one.

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "midi/result_codes.h"
#include "midi/rtmidi/port_match.h"
#include "midi/rtmidi/rtmidi_loader.h"
#include "midi/rtmidi/rtmidi_service.h"
#include "support/absent_driver.h"
#include "support/served.h"

namespace quorvi {
namespace {

bool HasSequencer() { return access("/dev/snd/seq", R_OK | W_OK) == 0; }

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

// Which port an entry opens: its own name and address first; where the address is gone,
// the one port of its name that came since the list was taken; never a port that only has
// the old address, nor one that has an entry of its own.
TEST(RtMidiPorts, AnEntryOpensItsDeviceWhereverItsAddressWentAndNeverAnotherAtTheOldOne) {
  const std::string keys = "Keys:Keys MIDI 1 24:0";
  struct Case {
    const char* what;
    std::vector<std::string> names;
    std::string want;
    std::vector<std::string> listed;
    bool addressed;
    std::size_t index;  // 9: none
  };
  const std::vector<std::string> start = {"Midi Through:Port-0 14:0", keys};
  const Case cases[] = {
      {"where it was", {"Midi Through:Port-0 14:0", keys}, keys, start, true, 1},
      {"back under another address",
       {"Midi Through:Port-0 14:0", "Keys:Keys MIDI 1 28:0"},
       keys,
       start,
       true,
       1},
      {"another device at the old address, ours elsewhere",
       {"f_midi:f_midi 24:0", "Keys:Keys MIDI 1 28:0"},
       keys,
       start,
       true,
       1},
      {"another device at the old address, ours absent",
       {"f_midi:f_midi 24:0"},
       keys,
       start,
       true,
       9},
      {"the same name and address win over the name elsewhere",
       {"Keys:Keys MIDI 1 28:0", keys},
       keys,
       start,
       true,
       1},
      {"two alike elsewhere: no telling which",
       {"Keys:Keys MIDI 1 28:0", "Keys:Keys MIDI 1 32:0"},
       keys,
       start,
       true,
       9},
      {"one alike that has its own entry, one new",
       {"Keys:Keys MIDI 1 28:0", "Keys:Keys MIDI 1 32:0"},
       keys,
       {keys, "Keys:Keys MIDI 1 28:0"},
       true,
       1},
      {"the one alike has its own entry",
       {"Keys:Keys MIDI 1 28:0"},
       keys,
       {keys, "Keys:Keys MIDI 1 28:0"},
       true,
       9},
      {"another port of the device is another port",
       {"Keys:Keys MIDI 2 28:1"},
       keys,
       start,
       true,
       9},
      {"a driver without addresses: the name alone",
       {"Keys:Keys MIDI 1 28:0"},
       keys,
       start,
       false,
       9},
      {"a name that only looks addressed", {"Synth 2:1x 28:0"}, "Synth 2:1x 24:0", {}, true, 0},
      {"no address to drop", {"Synth 28:0"}, "Synth", {}, true, 9},
      {"a bad address is not one", {"Keys 3:0"}, "Keys 2a:0", {}, true, 9},
      {"nothing listed", {}, keys, start, true, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t got = FindPort(c.names, c.want, c.listed, c.addressed);
    EXPECT_EQ(got == c.names.size() ? 9 : got, c.index);
  }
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
  int Client() const { return snd_seq_client_id(seq_); }
  // Whether nothing has arrived, without waiting.
  bool Quiet() {
    snd_seq_event_t* ev = nullptr;
    return snd_seq_event_input(seq_, &ev) < 0 || !ev;
  }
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

MidiDeviceId IdOf(RtMidiOutputService& alsa, const std::string& prefix) {
  const std::uint32_t n = alsa.Count();
  for (std::uint32_t i = 0; i < n; ++i) {
    MidiOutCaps caps;
    if (alsa.Caps(static_cast<MidiDeviceId>(i), caps).ok() && caps.szPname.rfind(prefix, 0) == 0)
      return static_cast<MidiDeviceId>(i);
  }
  return -1;
}

// A device unplugged and plugged back in: meanwhile another device took its old address.
TEST(RtMidiAlsa, ADeviceBackUnderAnotherAddressPlaysFromItsEntryAndTheOldAddressNever) {
  if (!HasSequencer()) GTEST_SKIP() << "no ALSA sequencer here (the ALSA tier runs this)";
  auto device = std::make_unique<SeqListener>("quorvi-test-device");
  ASSERT_TRUE(device->ready());
  const int was = device->Client();
  RtMidiOutputService alsa("quorvi-alsa");
  const MidiDeviceId id = IdOf(alsa, "quorvi-test-device:quorvi-test-device ");
  ASSERT_NE(id, -1) << "the device's port is not listed";
  device.reset();
  SeqListener other("quorvi-test-other");
  ASSERT_TRUE(other.ready());
  ASSERT_EQ(other.Client(), was) << "another client took the lowest free address first";

  OutDevHandle h = 0;
  const MidiStatus away = alsa.Open(h, id);
  EXPECT_EQ(away.code, kMidiPortGone) << away.text;
  EXPECT_EQ(h, 0u);

  SeqListener back("quorvi-test-device");
  ASSERT_TRUE(back.ready());
  ASSERT_NE(back.Client(), was);
  const MidiStatus opened = alsa.Open(h, id);
  ASSERT_TRUE(opened.ok()) << opened.text;
  EXPECT_EQ(alsa.Send(h, 0x7F0391u), kMidiNoError);
  EXPECT_EQ(back.NextNote(), 0x7F0391u);
  EXPECT_TRUE(other.Quiet());
  EXPECT_TRUE(alsa.Close(h).ok());
}

}  // namespace
}  // namespace quorvi
