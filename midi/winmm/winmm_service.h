// SPDX-License-Identifier: MIT
#pragma once
// MIDI output over the platform's own winmm.dll: a thin pass-through that turns
// the system's ANSI code page into UTF-8.

#include <chrono>
#include <string>
#include <string_view>

#include "midi/output_service.h"

namespace quorvi {

// A driver's open runs on a thread of its own while the GUI thread waits for it, at most
// openBound, running the hook it was given (the window paints). An open not back by then
// fails with kMidiNoAnswer; later opens fail so at once until it is back, and the handle
// it brings back then is closed on its thread, never used.
class WinmmOutputService : public MidiOutputService {
 public:
  static constexpr std::chrono::milliseconds kOpenBound{10000};
  explicit WinmmOutputService(std::chrono::milliseconds openBound = kOpenBound)
      : openBound_(openBound) {}

  std::uint32_t midiOutGetNumDevs() override;
  MMRESULT midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) override;
  MMRESULT midiOutOpen(OutDevHandle* handle, MidiDeviceId id) override;
  MMRESULT midiOutClose(OutDevHandle handle) override;
  MMRESULT midiOutGetErrorTextA(MMRESULT code, std::string& text) override;
  MMRESULT midiOutShortMsg(OutDevHandle handle, std::uint32_t word) override;
  void WhileWaiting(WaitHook hook) override;

 private:
  // Waits for the event done at most the bound; false if it did not come.
  bool WaitForOpen(void* done);

  std::chrono::milliseconds openBound_;
  WaitHook hook_;
  unsigned long hookThread_ = 0;  // the thread that gave the hook, the one that runs it
  bool insideHook_ = false;
};

// Starts loading winmm.dll and its drivers on a thread of their own, so that they load
// while the window is made; the first MIDI call of any service waits for them. Called
// once, before any MIDI call; where no thread can be had, the first call loads them.
void LoadWinmmAhead();

// The text of a code of the program's own, or null: winmm has none for them.
const char* WinmmOwnResultText(MMRESULT code);

// The characters of a fixed-size ANSI field before its first NUL, as UTF-8.
std::string AnsiFieldToUtf8(const char* field, std::size_t size);

// A destination's name from the record's 32-byte field: the characters before its first
// NUL, at most 31, the field's last byte being the NUL's place.
std::string ProductName(const char (&field)[32]);

}  // namespace quorvi
