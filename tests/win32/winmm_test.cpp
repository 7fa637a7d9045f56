// SPDX-License-Identifier: MIT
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
#include "window/frmMain.h"

namespace quorvi {
namespace {

// The name as the list must show it: the field's bytes before the NUL, at most 31.
std::string ShownName(const MIDIOUTCAPSA& caps) { return AnsiFieldToUtf8(caps.szPname, 31); }

std::string PlatformText(MMRESULT code) {
  char buffer[128] = {};
  ::midiOutGetErrorTextA(code, buffer, sizeof buffer);
  return AnsiFieldToUtf8(buffer, sizeof buffer);
}

// Wine with its audio driver switched off, as the Windows tier sets up its prefix.
bool WineWithoutAudioDriver() {
  if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) return false;
  wchar_t driver[64] = L"?";
  DWORD size = sizeof driver;
  return RegGetValueW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers", L"Audio", RRF_RT_REG_SZ,
                      nullptr, driver, &size) == ERROR_SUCCESS &&
         driver[0] == L'\0';
}

// Each query reaches the platform for the very destination asked about: the mapper, the
// devices, one past the last, and a number no platform has.
TEST(WinmmPlatform, EveryQueryAsksThePlatformAboutTheSameDestination) {
  WinmmOutputService midi;
  const UINT n = ::midiOutGetNumDevs();
  EXPECT_EQ(midi.midiOutGetNumDevs(), n);
  for (MidiDeviceId id : {kMidiMapper, 0, 1, static_cast<MidiDeviceId>(n), 4096}) {
    SCOPED_TRACE(id);
    MIDIOUTCAPSA raw{};
    const UINT_PTR platformId = id == kMidiMapper ? MIDI_MAPPER : static_cast<UINT_PTR>(id);
    const MMRESULT want = ::midiOutGetDevCapsA(platformId, &raw, sizeof raw);
    MidiOutCaps caps;
    caps.szPname = "untouched";
    EXPECT_EQ(midi.midiOutGetDevCapsA(id, caps), want);
    EXPECT_EQ(caps.szPname, want == MMSYSERR_NOERROR ? ShownName(raw) : std::string("untouched"));
  }
}

TEST(WinmmPlatform, TheListingIsTheMapperThenEachDeviceThatAnswers) {
  MIDIOUTCAPSA caps;
  std::vector<test::Entry> want;
  if (::midiOutGetDevCapsA(MIDI_MAPPER, &caps, sizeof caps) == MMSYSERR_NOERROR)
    want.push_back({ShownName(caps), -1});
  const UINT n = ::midiOutGetNumDevs();
  for (UINT id = 0; id < n; ++id)
    if (::midiOutGetDevCapsA(id, &caps, sizeof caps) == MMSYSERR_NOERROR)
      want.push_back({ShownName(caps), static_cast<std::int32_t>(id)});

  WinmmOutputService midi;
  test::FakeList list;
  list.entries = {{"left over", 7}};
  ListOutputDevices(midi, list);
  EXPECT_EQ(list.entries, want);
  for (const test::Entry& e : list.entries) EXPECT_FALSE(e.text.empty()) << e.data;
  std::printf("the platform reports %u output devices; %zu entries listed\n", n, want.size());
  if (WineWithoutAudioDriver()) {
    // No driver: no device, and a mapper with nothing to map does not answer.
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(::midiOutGetDevCapsA(MIDI_MAPPER, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(::midiOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    EXPECT_TRUE(list.entries.empty());
  }
}

TEST(WinmmPlatform, AFailedOpenShowsThePlatformsOwnTextForItsCode) {
  int failures = 0;
  for (MidiDeviceId id : {0, kMidiMapper}) {
    SCOPED_TRACE(id);
    HMIDIOUT probe = nullptr;
    const MMRESULT direct = ::midiOutOpen(&probe, static_cast<UINT>(id), 0, 0, CALLBACK_NULL);
    WinmmOutputService midi;
    test::FakeBoxes boxes;
    modMidiFunctions mod(midi, ErrorBoxOn(boxes));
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

TEST(WinmmPlatform, ACodeThePlatformWritesNothingForShowsTheBlanks) {
  char buffer[128];
  std::memset(buffer, 'Z', sizeof buffer);
  ASSERT_NE(::midiOutGetErrorTextA(0xBEEF, buffer, sizeof buffer), MMSYSERR_NOERROR);
  ASSERT_EQ(std::string(buffer, sizeof buffer), std::string(128, 'Z')) << "the platform wrote";
  WinmmOutputService midi;
  test::FakeBoxes boxes;
  modMidiFunctions mod(midi, ErrorBoxOn(boxes));
  mod.ReportMidiError(0xBEEF);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, std::string(128, ' '));
  EXPECT_EQ(boxes.shown[0].title, "Fehler:");
  EXPECT_EQ(boxes.shown[0].icon, MsgBoxIcon::Critical);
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
  EXPECT_EQ(ProductName(field), "Short");
  std::memset(field, 'y', sizeof field);  // no NUL at all
  EXPECT_EQ(AnsiFieldToUtf8(field, sizeof field), std::string(32, 'y'));
  EXPECT_EQ(ProductName(field), std::string(31, 'y'));  // the last byte is the NUL's
  field[31] = '\0';
  EXPECT_EQ(ProductName(field), std::string(31, 'y'));
  EXPECT_EQ(AnsiFieldToUtf8("", 1), "");
  if (GetACP() == 1252) {
    const char accented[32] = "Synth \xE9\xFC\x80";  // é ü € in Windows-1252
    EXPECT_EQ(AnsiFieldToUtf8(accented, sizeof accented), "Synth \xC3\xA9\xC3\xBC\xE2\x82\xAC");
    char wide[32];
    std::memset(wide, '\xE9', sizeof wide);  // 32 letters of two UTF-8 bytes each
    std::string want;
    for (int i = 0; i < 31; ++i) want += "\xC3\xA9";
    EXPECT_EQ(ProductName(wide), want);
  }
}

}  // namespace
}  // namespace quorvi
