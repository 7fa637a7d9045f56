// SPDX-License-Identifier: MIT
#include "midi/joined_service.h"

#include <gtest/gtest.h>

#include "midi/backend_service.h"
#include "midi/result_codes.h"
#include "support/fake_midi.h"

namespace quorvi {
namespace {

// The backends joined as the program joins them, seen through its service.
struct Joined : ::testing::Test {
  // Members are built in this order, so both fakes exist before the join that takes them. The
  // synth comes first, which puts its devices ahead of the ports' and asks its mapper first.
  test::FakeBackend synth, ports;
  JoinedService backends{synth, ports};
  BackendService joined{backends};
  void SetUp() override {
    // One synth device and two port devices make three joined ids: 0 is the synth's 0, 1 is the
    // ports' 0 and 2 is the ports' 1.
    synth.numDevs = 1;
    synth.names = {{0, "Built-in"}};
    // The ports' fake hands out handles from 0x100, so a start of 0x500 keeps the two backends'
    // own handles apart in the checks.
    synth.nextHandle = 0x500;
    ports.numDevs = 2;
    ports.names = {{kMidiMapper, "Virtual"}, {0, "Port A"}, {1, "Port B"}};
    // Device 0 of each backend refuses to open unless a test clears openResult; the ports' device
    // 1 still opens.
    ports.openResult[0] = Failed(kMidiAllocated, "busy");
    synth.openResult[0] = Failed(kMidiNoAudio, "no audio");
  }
};

// The window's wait hook reaches every backend that may wait, through nested joins.
TEST_F(Joined, TheWaitHookReachesEveryBackend) {
  // This backend sits directly in the outer join, while the synth and the ports are one join
  // deeper, so the hook has to pass both levels.
  test::FakeBackend more;
  JoinedService nested{backends, more};
  BackendService service{nested};
  int calls = 0;
  service.WhileWaiting({[&] { ++calls; }, std::chrono::milliseconds(5)});
  // Each backend's stored hook is called by hand, so the count reaches 3 only if all of them hold
  // the same working callback, with its interval unchanged.
  for (test::FakeBackend* b : {&synth, &ports, &more}) {
    ASSERT_TRUE(b->waitHook.call);
    b->waitHook.call();
    EXPECT_EQ(b->waitHook.interval, std::chrono::milliseconds(5));
  }
  EXPECT_EQ(calls, 3);
}

TEST_F(Joined, FirstServicesDevicesLeadAndTheMapperIsTheRests) {
  ASSERT_EQ(joined.midiOutGetNumDevs(), 3u);
  // The synth lists no mapper, so the mapper's name comes from the ports. The other ids are
  // shifted by the synth's count: joined 2 is 2 - 1 = 1 at the ports, "Port B".
  const std::pair<MidiDeviceId, const char*> names[] = {
      {kMidiMapper, "Virtual"}, {0, "Built-in"}, {1, "Port A"}, {2, "Port B"}};
  for (auto [id, name] : names) {
    MidiOutCaps caps;
    ASSERT_EQ(joined.midiOutGetDevCapsA(id, caps), 0u) << id;
    EXPECT_EQ(caps.szPname, name);
  }
  MidiOutCaps caps;
  // With three devices the valid ids are 0 to 2, so 3 is the first one past the end.
  EXPECT_NE(joined.midiOutGetDevCapsA(3, caps), 0u);
}

TEST_F(Joined, HandlesRouteToTheServiceThatOpenedThem) {
  joined.midiOutGetNumDevs();
  OutDevHandle a = 0, b = 0;
  ports.openResult.clear();
  ASSERT_EQ(joined.midiOutOpen(&a, 2), 0u);
  ASSERT_EQ(joined.midiOutOpen(&b, kMidiMapper), 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(ports.openIds.at(0x100), 1);  // device 2 is the ports' device 1
  EXPECT_EQ(ports.openIds.at(0x101), kMidiMapper);
  // The caller's handle is turned back into the ports' own 0x100 on the way, while the message
  // word arrives unchanged.
  joined.midiOutShortMsg(a, 0x7F0391);
  EXPECT_EQ(ports.calls.back(), (test::MidiCall{"short", 0x100, 0x7F0391}));
  EXPECT_EQ(joined.midiOutClose(a), 0u);
  EXPECT_EQ(ports.calls.back(), (test::MidiCall{"close", 0x100}));
  // Closing ends the joined handle's life, so a second close is refused; handle 0 is refused as
  // well.
  EXPECT_EQ(joined.midiOutClose(a), kMidiInvalidHandle);
  EXPECT_EQ(joined.midiOutShortMsg(0, 0x7F0391), kMidiInvalidHandle);
  EXPECT_TRUE(synth.Calls("short").empty());
}

TEST_F(Joined, ALateFailureIsAskedOfTheBackendThatOpenedTheHandleAndEitherSideWakes) {
  joined.midiOutGetNumDevs();
  // Without this the synth's device 0 would fail with its "no audio" result and there would be no
  // handle to ask about.
  synth.openResult.clear();
  OutDevHandle inSynth = 0, inPorts = 0;
  ASSERT_EQ(joined.midiOutOpen(&inSynth, 0), 0u);
  ASSERT_EQ(joined.midiOutOpen(&inPorts, 2), 0u);
  // The second entry is a trap: 0x100 is the handle the ports gave out, but here the synth knows a
  // failure under it. A join that asked the synth about the ports' handle would report
  // kMidiAllocated instead of no error.
  synth.lateFailures[0x500] = Failed(kMidiSoundFontFailed, "cut short");
  synth.lateFailures[0x100] = Failed(kMidiAllocated, "the ports' handle, as the synth's");
  EXPECT_EQ(joined.LateFailure(inPorts), kMidiNoError);
  EXPECT_EQ(joined.LateFailure(inSynth), kMidiSoundFontFailed);
  std::string text;
  // Asking for the late failure also makes its reason available, so the text is the synth's own
  // and not the code's shared one.
  joined.midiOutGetErrorTextA(kMidiSoundFontFailed, text);
  EXPECT_EQ(text, "cut short");
  EXPECT_EQ(joined.LateFailure(0), kMidiNoError);
  int wakes = 0;
  joined.WatchLateFailures([&wakes] { ++wakes; });
  ASSERT_TRUE(synth.wake && ports.wake);
  synth.wake();
  ports.wake();
  EXPECT_EQ(wakes, 2);
  // An empty function must reach both backends and replace the earlier callback, which holds a
  // reference to the local counter.
  joined.WatchLateFailures({});
  EXPECT_FALSE(synth.wake || ports.wake);
}

// A failure's reason travels with it from whichever backend failed, and no further: a
// later failure without a reason of its own shows its code's shared text.
TEST_F(Joined, AFailedOpenKeepsItsCodeAndItsOwnReason) {
  joined.midiOutGetNumDevs();
  // The order matters: the bad id comes right after two failures with reasons, so a reason left
  // over from them would show up in the last case.
  const struct {
    MidiDeviceId id;
    MMRESULT code;
    std::string text;
  } cases[] = {
      {0, kMidiNoAudio, "no audio"},                            // the synth's reason
      {1, kMidiAllocated, "busy"},                              // the ports' reason
      {3, kMidiBadDeviceId, MidiResultText(kMidiBadDeviceId)},  // none: the shared text
  };
  for (const auto& c : cases) {
    // The non-zero start value proves that a failed open writes 0 to the handle rather than
    // leaving it as it was.
    OutDevHandle h = 77;
    EXPECT_EQ(joined.midiOutOpen(&h, c.id), c.code) << c.id;
    EXPECT_EQ(h, 0u);
    std::string text;
    EXPECT_EQ(joined.midiOutGetErrorTextA(c.code, text), 0u);
    EXPECT_EQ(text, c.text);
  }
  std::string text;
  EXPECT_NE(joined.midiOutGetErrorTextA(999, text), 0u);
}

TEST_F(Joined, TheFirstServicesMapperWinsWhileItAnswersAndTheOpenGoesWhereTheListingSawIt) {
  // These two stand in for the fixture's backends, and the local join named ports hides the
  // fixture's member of that name.
  test::FakeBackend jack, alsa;
  alsa.names = {{kMidiMapper, "ALSA virtual"}};
  JoinedService ports(jack, alsa);
  BackendService both(ports);
  MidiOutCaps caps;
  // The mapper goes away and comes back, so a choice made once and then kept would fail in the
  // second or third round.
  for (bool jackAnswers : {true, false, true}) {
    SCOPED_TRACE(jackAnswers ? "JACK answers" : "no JACK server");
    if (jackAnswers)
      jack.names[kMidiMapper] = "JACK virtual";
    else
      jack.names.erase(kMidiMapper);
    // This query is the listing that the open below has to agree with.
    ASSERT_EQ(both.midiOutGetDevCapsA(kMidiMapper, caps), 0u);
    EXPECT_EQ(caps.szPname, jackAnswers ? "JACK virtual" : "ALSA virtual");
    jack.calls.clear();
    alsa.calls.clear();
    OutDevHandle h = 0;
    ASSERT_EQ(both.midiOutOpen(&h, kMidiMapper), 0u);
    // The mapper's id is passed on as -1, without the shift that device numbers get, and the other
    // side must see no open at all.
    EXPECT_EQ((jackAnswers ? jack : alsa).Calls("open"),
              (std::vector<test::MidiCall>{{"open", -1}}));
    EXPECT_TRUE((jackAnswers ? alsa : jack).Calls("open").empty());
  }
}

TEST_F(Joined, NamesSayTheirDriverOnlyWhenBothSidesListDevices) {
  test::FakeBackend jack, alsa;
  jack.names = {{0, "synth:in"}};
  alsa.names = {{0, "Midi Through"}};
  JoinedService ports(jack, alsa, {"JACK", "ALSA"});
  BackendService both(ports);
  // The second round sets only the ALSA count to 0 and leaves its name in place, so the driver
  // suffix must depend on the counts at that moment.
  for (std::uint32_t alsaCount : {1u, 0u}) {
    jack.numDevs = 1;
    alsa.numDevs = alsaCount;
    // The count is asked again after each change, before the names are read.
    ASSERT_EQ(both.midiOutGetNumDevs(), 1 + alsaCount);
    MidiOutCaps caps;
    ASSERT_EQ(both.midiOutGetDevCapsA(0, caps), 0u);
    EXPECT_EQ(caps.szPname, alsaCount ? "synth:in (JACK)" : "synth:in");
    if (alsaCount) {
      ASSERT_EQ(both.midiOutGetDevCapsA(1, caps), 0u);
      EXPECT_EQ(caps.szPname, "Midi Through (ALSA)");
    }
  }
}

// Both sides number their failures with the same codes: the text is that of the side
// that failed this time, through nested joins.
TEST_F(Joined, ACodesTextComesFromTheBackendThatFailedWithIt) {
  test::FakeBackend jack, alsa;
  jack.numDevs = alsa.numDevs = 1;
  jack.names = {{0, "j"}};
  alsa.names = {{0, "a"}};
  jack.openResult[0] = Failed(kMidiPortGone, "This MIDI port is no longer there: j");
  alsa.openResult[0] = Failed(kMidiPortGone, "This MIDI port is no longer there: a");
  JoinedService ports(jack, alsa);
  // The synth's one device takes id 0, which leaves id 1 to jack and id 2 to alsa, one join
  // further in.
  JoinedService nested(synth, ports);
  BackendService all(nested);
  ASSERT_EQ(all.midiOutGetNumDevs(), 3u);
  // Going from one side to the other and back catches a text that sticks to the first failure, as
  // well as one that is always taken from the same side.
  for (auto [id, name] : {std::pair{1, "j"}, std::pair{2, "a"}, std::pair{1, "j"}}) {
    OutDevHandle h = 0;
    ASSERT_EQ(all.midiOutOpen(&h, id), kMidiPortGone);
    std::string text;
    ASSERT_EQ(all.midiOutGetErrorTextA(kMidiPortGone, text), 0u);
    EXPECT_EQ(text, std::string("This MIDI port is no longer there: ") + name);
  }
  std::string text;
  // No open succeeded here, so 0x999 belongs to no backend. The refusal must show the shared text
  // and not the "no longer there" reason of the last failed open.
  EXPECT_EQ(all.midiOutClose(0x999), kMidiInvalidHandle);
  EXPECT_EQ(all.midiOutGetErrorTextA(kMidiInvalidHandle, text), 0u);
  EXPECT_EQ(text, MidiResultText(kMidiInvalidHandle));
}

}  // namespace
}  // namespace quorvi
