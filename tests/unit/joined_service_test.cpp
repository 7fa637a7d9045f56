#include "midi/joined_service.h"

#include <gtest/gtest.h>

#include "support/fake_midi.h"

namespace quorvi {
namespace {

struct Joined : ::testing::Test {
  test::FakeMidi synth, ports;
  JoinedService joined{synth, ports};
  void SetUp() override {
    synth.numDevs = 1;
    synth.names = {{0, "Built-in"}};
    synth.nextHandle = 0x500;
    ports.numDevs = 2;
    ports.names = {{kMidiMapper, "Virtual"}, {0, "Port A"}, {1, "Port B"}};
    ports.errorTexts[4] = "busy";
    synth.errorTexts[0x201] = "no audio";
    synth.openResult[0] = 0x201;
  }
};

TEST_F(Joined, FirstServicesDevicesLeadAndTheMapperIsTheRests) {
  ASSERT_EQ(joined.midiOutGetNumDevs(), 3u);
  const std::pair<MidiDeviceId, const char*> names[] = {
      {kMidiMapper, "Virtual"}, {0, "Built-in"}, {1, "Port A"}, {2, "Port B"}};
  for (auto [id, name] : names) {
    MidiOutCaps caps;
    ASSERT_EQ(joined.midiOutGetDevCapsA(id, caps), 0u) << id;
    EXPECT_EQ(caps.szPname, name);
  }
  MidiOutCaps caps;
  EXPECT_NE(joined.midiOutGetDevCapsA(3, caps), 0u);
}

TEST_F(Joined, HandlesRouteToTheServiceThatOpenedThem) {
  joined.midiOutGetNumDevs();
  OutDevHandle a = 0, b = 0;
  ASSERT_EQ(joined.midiOutOpen(&a, 2), 0u);
  ASSERT_EQ(joined.midiOutOpen(&b, kMidiMapper), 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(ports.openIds.at(0x100), 1);  // device 2 is the ports' device 1
  EXPECT_EQ(ports.openIds.at(0x101), kMidiMapper);
  joined.midiOutShortMsg(a, 0x7F0391);
  EXPECT_EQ(ports.calls.back(), (test::MidiCall{"short", 0x100, 0x7F0391}));
  EXPECT_EQ(joined.midiOutClose(a), 0u);
  EXPECT_EQ(ports.calls.back(), (test::MidiCall{"close", 0x100}));
  EXPECT_EQ(joined.midiOutClose(a), JoinedService::kInvalidHandle);
  EXPECT_EQ(joined.midiOutShortMsg(0, 0x7F0391), JoinedService::kInvalidHandle);
  EXPECT_TRUE(synth.Calls("short").empty());
}

TEST_F(Joined, AFailedOpenKeepsItsCodeAndEitherServiceNamesIt) {
  joined.midiOutGetNumDevs();
  OutDevHandle h = 77;
  EXPECT_EQ(joined.midiOutOpen(&h, 0), 0x201u);
  EXPECT_EQ(h, 0u);
  std::string text;
  EXPECT_EQ(joined.midiOutGetErrorTextA(0x201, text), 0u);
  EXPECT_EQ(text, "no audio");
  EXPECT_EQ(joined.midiOutGetErrorTextA(4, text), 0u);
  EXPECT_EQ(text, "busy");
  EXPECT_NE(joined.midiOutGetErrorTextA(999, text), 0u);
}

}  // namespace
}  // namespace quorvi
