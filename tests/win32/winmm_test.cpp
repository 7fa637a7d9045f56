// SPDX-License-Identifier: MIT
// The winmm backend against the platform's own winmm (Wine's, in CI).

#include <gtest/gtest.h>

// clang-format off
#include <windows.h>
#include <mmsystem.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "midi/catalogue.h"
#include "midi/modMidiFunctions.h"
#include "midi/result_codes.h"
#include "midi/winmm/winmm_service.h"
#include "support/fake_toolkit.h"
#include "window/frmMain.h"

namespace quorvi {
namespace {

std::string PlatformText(MMRESULT code) {
  char buffer[128] = {};
  ::midiOutGetErrorTextA(code, buffer, sizeof buffer);
  return AnsiFieldToUtf8(buffer, sizeof buffer);
}

// Wine's audio driver as the Windows tier sets it: "" (none) or "quorvitest" (the tests'
// own, tests/win32/driver); null elsewhere.
std::optional<std::wstring> WineAudioDriver() {
  if (!GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")) return std::nullopt;
  wchar_t driver[64] = L"?";
  DWORD size = sizeof driver;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers", L"Audio", RRF_RT_REG_SZ, nullptr,
                   driver, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(driver);
}

bool WineWithoutAudioDriver() { return WineAudioDriver() == L""; }

// The list the program shows on the tests' driver: the mapper, then each device that
// answers (2 does not), 4's name of 32 letters cut to 31; null on any other machine.
std::optional<std::vector<test::Entry>> KnownListing() {
  const auto driver = WineAudioDriver();
  if (driver == L"") return std::vector<test::Entry>{};
  if (driver != L"quorvitest") return std::nullopt;
  return std::vector<test::Entry>{{"Wine midi mapper", -1},
                                  {"Quorvi Test Synth", 0},
                                  {"Quorvi Test Busy", 1},
                                  {"Quorvi T\xC3\xA9st Port", 3},
                                  {"Quorvi Test Port With 32 Letter", 4},
                                  {"Quorvi Test Odd", 5},
                                  {"Quorvi Test Slow", 6}};
}

// Each query reaches the platform for the very destination asked about: the mapper, the
// devices, one past the last, and a number no platform has.
TEST(WinmmPlatform, EveryQueryAsksThePlatformAboutTheSameDestination) {
  WinmmOutputService midi;
  const UINT n = ::midiOutGetNumDevs();
  EXPECT_EQ(midi.midiOutGetNumDevs(), n);
  const auto known = KnownListing();
  for (MidiDeviceId id : {kMidiMapper, 0, 1, 2, static_cast<MidiDeviceId>(n), 4096}) {
    SCOPED_TRACE(id);
    MIDIOUTCAPSA raw{};
    const UINT_PTR platformId = id == kMidiMapper ? MIDI_MAPPER : static_cast<UINT_PTR>(id);
    const MMRESULT want = ::midiOutGetDevCapsA(platformId, &raw, sizeof raw);
    MidiOutCaps caps;
    caps.szPname = "untouched";
    EXPECT_EQ(midi.midiOutGetDevCapsA(id, caps), want);
    if (want != MMSYSERR_NOERROR) {
      EXPECT_EQ(caps.szPname, "untouched");
    } else if (known) {
      const auto entry = std::find_if(known->begin(), known->end(),
                                      [id](const test::Entry& e) { return e.data == id; });
      ASSERT_NE(entry, known->end());
      EXPECT_EQ(caps.szPname, entry->text);
    }
  }
}

TEST(WinmmPlatform, TheListingIsTheMapperThenEachDeviceThatAnswers) {
  WinmmOutputService midi;
  test::FakeList list;
  list.entries = {{"left over", 7}};
  ListOutputDevices(midi, list);
  for (const test::Entry& e : list.entries) EXPECT_FALSE(e.text.empty()) << e.data;
  std::printf("the platform reports %u output devices; %zu entries listed\n", ::midiOutGetNumDevs(),
              list.entries.size());
  if (const auto known = KnownListing()) {
    EXPECT_EQ(list.entries, *known);
  }
  if (WineWithoutAudioDriver()) {
    // No driver: no device, and a mapper with nothing to map does not answer.
    MIDIOUTCAPSA caps;
    EXPECT_EQ(::midiOutGetNumDevs(), 0u);
    EXPECT_EQ(::midiOutGetDevCapsA(MIDI_MAPPER, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
    EXPECT_EQ(::midiOutGetDevCapsA(0, &caps, sizeof caps), MMSYSERR_BADDEVICEID);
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

// Lets one waiting open of the tests' slow device (6) through, once it waits.
bool ReleaseSlowOpen() {
  for (int i = 0; i < 500; ++i) {
    if (HANDLE gate = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"QuorviTestMidiSlowOpen")) {
      SetEvent(gate);
      CloseHandle(gate);
      return true;
    }
    Sleep(10);
  }
  return false;
}

// On the tests' driver: an open slow to come back is waited for with the hook running
// on the waiting thread; one not back within the bound fails, and so does every open
// after it at once, until it is back; its handle is then closed, and opens work again.
TEST(WinmmPlatform, AnOpenIsWaitedForAtMostTheBoundWithTheHookRunning) {
  if (WineAudioDriver() != L"quorvitest") GTEST_SKIP() << "needs the tests' driver";
  using namespace std::chrono_literals;
  WinmmOutputService midi(3000ms);
  int hooked = 0;
  bool released = false;
  midi.WhileWaiting({[&] {
                       ++hooked;
                       if (!released) released = ReleaseSlowOpen();
                     },
                     5ms});
  OutDevHandle handle = 0;
  ASSERT_EQ(midi.midiOutOpen(&handle, 6), MMSYSERR_NOERROR);
  EXPECT_GE(hooked, 1);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(midi.midiOutClose(handle), MMSYSERR_NOERROR);

  WinmmOutputService hurried(100ms);
  handle = 0xBAD;
  EXPECT_EQ(hurried.midiOutOpen(&handle, 6), kMidiNoAnswer);
  EXPECT_EQ(handle, 0u);
  std::string text(128, ' ');
  EXPECT_EQ(hurried.midiOutGetErrorTextA(kMidiNoAnswer, text), MMSYSERR_NOERROR);
  EXPECT_EQ(text, "The MIDI driver does not answer.");
  EXPECT_EQ(hurried.midiOutOpen(&handle, 0), kMidiNoAnswer);  // refused: 6 is still inside
  ASSERT_TRUE(ReleaseSlowOpen());
  MMRESULT again = kMidiNoAnswer;
  for (int i = 0; i < 500 && again == kMidiNoAnswer; ++i) {
    Sleep(10);
    again = hurried.midiOutOpen(&handle, 0);
  }
  ASSERT_EQ(again, MMSYSERR_NOERROR);
  EXPECT_EQ(hurried.midiOutClose(handle), MMSYSERR_NOERROR);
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
