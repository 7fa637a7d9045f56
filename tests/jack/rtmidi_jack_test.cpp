// The RtMidi backend against a real JACK server and jack_midi_dump as the synth.

#include <RtMidi.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "jack/jack_peer.h"
#include "midi/rtmidi/rtmidi_service.h"

namespace quorvi {
namespace {

using test::JackServer;
using test::MidiDump;

// Plays notes through the RtMidi backend into a real jackd and compares the hex bytes a separate
// synth process prints with the words sent. The fixture's tests share one server, so each takes
// client names of its own and closes the handle it opened. They follow the same path: list the
// ports, open by id, send, wait, close. The last test stands outside the fixture, since it needs a
// server name that nobody serves.
std::string TestDir() {
  std::string dir = "/tmp/quorvi-jack-XXXXXX";
  return mkdtemp(dir.data());
}

// Device ids whose shown name starts with the port's full name.
std::vector<MidiDeviceId> IdsOf(RtMidiOutputService& midi, const std::string& port) {
  std::vector<MidiDeviceId> ids;
  const std::uint32_t n = midi.midiOutGetNumDevs();
  for (std::uint32_t i = 0; i < n; ++i) {
    MidiOutCaps caps;
    // rfind with position 0 matches at the start only, so text after the port's name does no harm.
    // Ids whose caps cannot be read are skipped.
    if (midi.midiOutGetDevCapsA(static_cast<MidiDeviceId>(i), caps) == 0 &&
        caps.szPname.rfind(port, 0) == 0)
      ids.push_back(static_cast<MidiDeviceId>(i));
  }
  return ids;
}

class RtMidiJack : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A fixed name: JACK keeps a few server slots per user, and a slot left behind by a
    // server that died is taken back only by a server of the same name.
    server_ = new JackServer("quorvi-test-jack", TestDir());
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // A fatal failure here keeps the test's body from running, so a server that did not start shows
  // up with its log in each test.
  void SetUp() override {
    ASSERT_TRUE(server_->up()) << test::ReadFile(server_->dir() + "/jackd.log");
  }
  static JackServer* server_;
};
JackServer* RtMidiJack::server_ = nullptr;

TEST_F(RtMidiJack, PeerIsListedAndReceivesExactlyTheNoteBytes) {
  MidiDump synth(*server_, "synth-a");
  ASSERT_TRUE(synth.ready());
  RtMidiOutputService midi("quorvi-a");
  const auto ids = IdsOf(midi, synth.port());
  ASSERT_EQ(ids.size(), 1u);

  OutDevHandle h = 0;
  ASSERT_EQ(midi.midiOutOpen(&h, ids[0]), 0u);
  EXPECT_NE(h, 0u);
  // The low byte is the status, then come the two data bytes: 0x7F0391 goes out as 91 03 7f.
  EXPECT_EQ(midi.midiOutShortMsg(h, 0x7F0391), 0u);
  EXPECT_EQ(midi.midiOutShortMsg(h, 0x7F0381), 0u);
  EXPECT_EQ(midi.midiOutShortMsg(h, 0x0005C0), 0u);  // program change: two bytes only
  // The synth is another process, so its output has to be waited for before it is compared.
  ASSERT_TRUE(synth.WaitForEvents(3));
  EXPECT_EQ(synth.Events(), (std::vector<std::string>{"91 03 7f", "81 03 7f", "c0 05"}));
  EXPECT_EQ(midi.midiOutClose(h), 0u);
  EXPECT_EQ(midi.midiOutShortMsg(h, 0x7F0391), RtMidiOutputService::kInvalidHandle);
  EXPECT_EQ(midi.midiOutClose(h), RtMidiOutputService::kInvalidHandle);
}

TEST_F(RtMidiJack, APortThatWentAwayFailsWithItsNameAndOpensNoOtherPort) {
  MidiDump gone(*server_, "synth-gone");
  MidiDump stays(*server_, "synth-stays");
  ASSERT_TRUE(gone.ready() && stays.ready());
  RtMidiOutputService midi("quorvi-b");
  const auto goneIds = IdsOf(midi, gone.port());
  MidiOutCaps caps;
  std::vector<MidiDeviceId> staysIds;
  // Walks the ids until one is refused instead of counting again, so that both ports' ids belong
  // to the listing IdsOf made.
  for (MidiDeviceId id = 0; midi.midiOutGetDevCapsA(id, caps) == 0; ++id)
    if (caps.szPname.rfind(stays.port(), 0) == 0) staysIds.push_back(id);
  ASSERT_EQ(goneIds.size(), 1u);
  ASSERT_EQ(staysIds.size(), 1u);
  // Stopped only after the ids are taken: goneIds[0] now stands for a port that no longer exists.
  gone.Stop();

  OutDevHandle h = 0;
  const MMRESULT r = midi.midiOutOpen(&h, goneIds[0]);
  EXPECT_EQ(r, RtMidiOutputService::kPortGone);
  EXPECT_EQ(h, 0u);
  std::string text;
  EXPECT_EQ(midi.midiOutGetErrorTextA(r, text), 0u);
  EXPECT_NE(text.find("synth-gone:input"), std::string::npos) << text;
  // Had the open fallen through to whichever port took the vanished one's place, the link would
  // show here.
  EXPECT_TRUE(server_->ConnectionsOf(stays.port()).empty());

  // The survivor moved in the driver's own order but keeps its id from the listing.
  ASSERT_EQ(midi.midiOutOpen(&h, staysIds[0]), 0u);
  EXPECT_EQ(server_->ConnectionsOf(stays.port()).size(), 1u);
  midi.midiOutClose(h);
}

TEST_F(RtMidiJack, VirtualPortCanBeConnectedAndCarriesNotes) {
  MidiDump synth(*server_, "synth-v");
  ASSERT_TRUE(synth.ready());
  RtMidiOutputService midi("quorvi-v");
  MidiOutCaps caps;
  ASSERT_EQ(midi.midiOutGetDevCapsA(kMidiMapper, caps), 0u);
  EXPECT_EQ(caps.szPname, "quorvi-v virtual output");
  OutDevHandle h = 0;
  ASSERT_EQ(midi.midiOutOpen(&h, kMidiMapper), 0u);
  ASSERT_TRUE(test::WaitFor([&] { return server_->HasPort("quorvi-v:quorvi-v"); }));
  // jack_connect runs as a process of its own and may finish later, hence the wait for the link
  // before any note is sent.
  test::Process connect({"jack_connect", "quorvi-v:quorvi-v", synth.port()},
                        server_->dir() + "/connect.log");
  ASSERT_TRUE(test::WaitFor([&] { return server_->ConnectionsOf(synth.port()).size() == 1; }));
  midi.midiOutShortMsg(h, 0x7F0599);
  midi.midiOutShortMsg(h, 0x7F0589);
  ASSERT_TRUE(synth.WaitForEvents(2));
  EXPECT_EQ(synth.Events(), (std::vector<std::string>{"99 05 7f", "89 05 7f"}));
  midi.midiOutClose(h);
  EXPECT_TRUE(test::WaitFor([&] { return !server_->HasPort("quorvi-v:quorvi-v"); }));
}

TEST_F(RtMidiJack, BadIdsAndMessagesGiveCodesWithText) {
  RtMidiOutputService midi("quorvi-c");
  const std::uint32_t n = midi.midiOutGetNumDevs();
  OutDevHandle h = 0;
  // Valid ids run from 0 to n - 1, so n is the first one past the end; -2 is negative without
  // being the mapper.
  for (MidiDeviceId id : {static_cast<MidiDeviceId>(n), -2, INT32_MAX}) {
    EXPECT_EQ(midi.midiOutOpen(&h, id), RtMidiOutputService::kBadDeviceId) << id;
    EXPECT_EQ(h, 0u);
  }
  ASSERT_EQ(midi.midiOutOpen(&h, kMidiMapper), 0u);
  // The low byte 0x03 lacks the top bit that marks a status byte. The handle is open, so the code
  // returned is about the message, not the handle.
  EXPECT_EQ(midi.midiOutShortMsg(h, 0x000003), RtMidiOutputService::kInvalidParam);
  EXPECT_EQ(midi.midiOutShortMsg(0, 0x7F0391), RtMidiOutputService::kInvalidHandle);
  midi.midiOutClose(h);
  for (MMRESULT code : {RtMidiOutputService::kBadDeviceId, RtMidiOutputService::kInvalidHandle,
                        RtMidiOutputService::kNoDriver, RtMidiOutputService::kInvalidParam}) {
    std::string text;
    EXPECT_EQ(midi.midiOutGetErrorTextA(code, text), 0u);
    EXPECT_FALSE(text.empty());
  }
  std::string text;
  EXPECT_NE(midi.midiOutGetErrorTextA(12345, text), 0u);
}

TEST(RtMidiNoJack, NoServerMeansNoJackDestinationsNoNoiseAndNoServerStarted) {
  // The process id makes a name that no running server should have, so a client finds nothing to
  // join.
  const std::string name = "quorvi-absent-" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  // Capturing starts before the services are built and ends after the block below has destroyed
  // them, so output from constructors and destructors counts too.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  std::uint32_t n = 0;
  MMRESULT mapper = 0;
  {
    RtMidiOutputService midi("quorvi-none", {RtMidi::UNIX_JACK});
    MidiOutCaps caps;
    mapper = midi.midiOutGetDevCapsA(kMidiMapper, caps);
    n = midi.midiOutGetNumDevs();
    OutDevHandle h = 0;
    EXPECT_EQ(midi.midiOutOpen(&h, kMidiMapper), RtMidiOutputService::kNoDriver);
    // Its answers go unchecked, as they depend on the machine's ALSA ports; only its silence is
    // tested.
    RtMidiOutputService all("quorvi-all");  // every driver, ALSA's included
    all.midiOutGetNumDevs();
    all.midiOutGetDevCapsA(kMidiMapper, caps);
  }
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(mapper, RtMidiOutputService::kNoDriver);
  EXPECT_EQ(err, "");
  EXPECT_EQ(out, "");
  // Asks under the same absent name: a client here would mean that one of the calls above had
  // launched a server.
  jack_client_t* c = test::TryClient("quorvi-test-check");
  EXPECT_EQ(c, nullptr) << "a JACK server was started";
  if (c) jack_client_close(c);
}

}  // namespace
}  // namespace quorvi
