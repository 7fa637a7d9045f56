// SPDX-License-Identifier: MIT
#pragma once
// The program's one connection to a MIDI output device.

#include "midi/output_service.h"
#include "window/toolkit.h"

namespace quorvi {

class modMidiFunctions {
 public:
  modMidiFunctions(MidiOutputService& midi, MessageBoxes& boxes) : midi_(midi), boxes_(boxes) {}

  // Closes whatever is open, then opens id; a failure is shown, never returned.
  void OpenOutputDevice(MidiDeviceId id);
  // Closes the open device, if any; hOutDev is 0 afterwards, also when closing failed.
  void CloseOutputDevice();
  // Shows the platform's text for code in a modal error box.
  void ReportMidiError(MMRESULT code);

  MidiOutputService& midi() { return midi_; }
  // The open device's handle, 0 when none is open; the keys send on it.
  OutDevHandle CurrentHandle() const { return hOutDev; }

 private:
  OutDevHandle hOutDev = 0;  // written only by the connection
  MidiOutputService& midi_;
  MessageBoxes& boxes_;
};

inline constexpr std::string_view kErrorTitle = "Fehler:";
// Longest error text a box shows, in characters.
inline constexpr std::size_t kMaxErrorTextChars = 127;

// Cuts UTF-8 text after max characters, never inside a character.
std::string CutUtf8(std::string_view text, std::size_t max);

}  // namespace quorvi
