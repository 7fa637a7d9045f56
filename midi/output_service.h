// SPDX-License-Identifier: MIT
#pragma once
// The platform's MIDI output functions, as the program relies on them.
// Each platform supplies one backend; no platform header is included here.

#include <cstdint>
#include <functional>
#include <string>

#include "midi/wait_hook.h"

namespace quorvi {

// -1 is the MIDI mapper, 0..n-1 are the output devices.
using MidiDeviceId = std::int32_t;
inline constexpr MidiDeviceId kMidiMapper = -1;

// Opaque value written by midiOutOpen; 0 means no device is open.
using OutDevHandle = std::uintptr_t;

// 0 is success; any other value is an error code that
// midiOutGetErrorTextA turns into text.
using MMRESULT = std::uint32_t;
inline constexpr MMRESULT kMidiNoError = 0;

// The one field of the capabilities record the program reads.
struct MidiOutCaps {
  std::string szPname;  // product name, UTF-8, without the platform's NUL padding
};

class MidiOutputService {
 public:
  virtual ~MidiOutputService() = default;

  // Number of output devices; also the moment a backend may take its snapshot.
  virtual std::uint32_t midiOutGetNumDevs() = 0;
  virtual MMRESULT midiOutGetDevCapsA(MidiDeviceId id, MidiOutCaps& caps) = 0;
  // Opens without a callback; on failure *handle is left 0.
  virtual MMRESULT midiOutOpen(OutDevHandle* handle, MidiDeviceId id) = 0;
  virtual MMRESULT midiOutClose(OutDevHandle handle) = 0;
  // text comes in as the caller's 128 blanks; the backend puts the text for code in
  // its place (UTF-8), or leaves the blanks when it has none.
  virtual MMRESULT midiOutGetErrorTextA(MMRESULT code, std::string& text) = 0;
  // Status byte in bits 0-7, data bytes above it; the length follows the status.
  virtual MMRESULT midiOutShortMsg(OutDevHandle handle, std::uint32_t word) = 0;

  // Failures that come after an open succeeded (the synthesizer's soundfont, loading on).
  // wake may be called on any thread; it only hands the news to the GUI thread, which then
  // asks LateFailure. An empty wake stops the calls; once this returns, none is under way.
  virtual void WatchLateFailures(std::function<void()> /*wake*/) {}
  // The failure that came to handle after its open, told once; kMidiNoError if none.
  // Its text is midiOutGetErrorTextA's until the next failure.
  virtual MMRESULT LateFailure(OutDevHandle /*handle*/) { return kMidiNoError; }

  // Called on the GUI thread: while a call of this service waits there for a driver or a
  // server, hook runs there (the window repaints). The service's backends get it; a
  // service that never waits ignores it.
  virtual void WhileWaiting(WaitHook /*hook*/) {}
};

}  // namespace quorvi
