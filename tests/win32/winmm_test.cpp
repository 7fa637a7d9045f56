// The winmm backend against the platform's own winmm (Wine's, in CI).

#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <cstring>

#include "midi/catalogue.h"
#include "midi/modMidiFunctions.h"
#include "midi/winmm/winmm_service.h"
#include "support/fake_toolkit.h"

namespace quorvi {
namespace {

std::string PlatformText(MMRESULT code) {
  char buffer[128] = {};
  ::midiOutGetErrorTextA(code, buffer, sizeof buffer);
  return AnsiFieldToUtf8(buffer, sizeof buffer);
}

TEST(WinmmPlatform, CatalogueListsExactlyWhatThePlatformReports) {
  std::vector<test::Entry> want;
  MIDIOUTCAPSA caps;
  if (::midiOutGetDevCapsA(MIDI_MAPPER, &caps, sizeof caps) == MMSYSERR_NOERROR)
    want.push_back({AnsiFieldToUtf8(caps.szPname, sizeof caps.szPname), -1});
  const UINT n = ::midiOutGetNumDevs();
  for (UINT id = 0; id < n; ++id)
    if (::midiOutGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR)
      want.push_back(
          {AnsiFieldToUtf8(caps.szPname, sizeof caps.szPname), static_cast<std::int32_t>(id)});

  WinmmOutputService midi;
  test::FakeList list;
  ListOutputDevices(midi, list);
  EXPECT_EQ(list.entries, want);
  std::printf("the platform reports %u output devices; %zu entries listed\n", n, want.size());
}

TEST(WinmmPlatform, AFailedOpenShowsThePlatformsOwnTextForItsCode) {
  int failures = 0;
  for (MidiDeviceId id : {0, kMidiMapper}) {
    SCOPED_TRACE(id);
    HMIDIOUT probe = nullptr;
    const MMRESULT direct = ::midiOutOpen(&probe, static_cast<UINT>(id), 0, 0, CALLBACK_NULL);
    WinmmOutputService midi;
    test::FakeBoxes boxes;
    modMidiFunctions mod(midi, boxes);
    if (direct == MMSYSERR_NOERROR) {  // a machine with a device: it opens and closes cleanly
      ::midiOutClose(probe);
      mod.OpenOutputDevice(id);
      EXPECT_NE(mod.CurrentHandle(), 0u);
      mod.CloseOutputDevice();
      EXPECT_TRUE(boxes.shown.empty());
      continue;
    }
    ++failures;
    mod.OpenOutputDevice(id);
    EXPECT_EQ(mod.CurrentHandle(), 0u);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].title, "Fehler:");
    EXPECT_EQ(boxes.shown[0].icon, MsgBoxIcon::Critical);
    const std::string expected = PlatformText(direct);
    EXPECT_FALSE(expected.empty()) << "code " << direct;
    EXPECT_EQ(boxes.shown[0].text, expected) << "code " << direct;
  }
  std::printf("%d of 2 opens failed on this platform\n", failures);
}

TEST(WinmmPlatform, ACodeThePlatformDoesNotKnowGetsTheFallbackText) {
  char buffer[128];
  ASSERT_NE(::midiOutGetErrorTextA(0xBEEF, buffer, sizeof buffer), MMSYSERR_NOERROR);
  WinmmOutputService midi;
  test::FakeBoxes boxes;
  modMidiFunctions mod(midi, boxes);
  mod.ReportMidiError(0xBEEF);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "MIDI error 48879");
}

TEST(WinmmPlatform, ClosingAndSendingOnABadHandleReturnTheirCodes) {
  WinmmOutputService midi;
  EXPECT_EQ(midi.midiOutClose(0), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(midi.midiOutShortMsg(0, 0x7F0391), MMSYSERR_INVALHANDLE);
}

TEST(AnsiField, NameEndsAtItsFirstNulAndIsConvertedFromTheCodePage) {
  char field[32];
  std::memset(field, 'x', sizeof field);
  std::memcpy(field, "Short\0tail of a longer name", 28);
  EXPECT_EQ(AnsiFieldToUtf8(field, sizeof field), "Short");
  std::memset(field, 'y', sizeof field);  // no NUL at all: all 32 characters
  EXPECT_EQ(AnsiFieldToUtf8(field, sizeof field), std::string(32, 'y'));
  EXPECT_EQ(AnsiFieldToUtf8("", 1), "");
  if (GetACP() == 1252) {
    const char accented[32] = "Synth \xE9\xFC\x80";  // é ü € in Windows-1252
    EXPECT_EQ(AnsiFieldToUtf8(accented, sizeof accented), "Synth \xC3\xA9\xC3\xBC\xE2\x82\xAC");
  }
}

}  // namespace
}  // namespace quorvi
