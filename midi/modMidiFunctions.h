// SPDX-License-Identifier: MIT
#pragma once
// The program's one connection to a MIDI output device.

#include <functional>
#include <memory>
#include <string>

#include "midi/output_service.h"

namespace quorvi {

// Shows a failure's text to the user in the error box, modal: returns once dismissed.
using ErrorBox = std::function<void(const std::string& text)>;

// Runs call on the GUI thread, later; may be called from any thread.
using ToGuiThread = std::function<void(std::function<void()> call)>;

class modMidiFunctions {
 public:
  // With toGui, a failure that comes to the open device after its open is shown as soon
  // as the GUI thread gets to it, and the device is then closed (hOutDev 0).
  modMidiFunctions(MidiOutputService& midi, ErrorBox box, ToGuiThread toGui = {});
  ~modMidiFunctions();
  modMidiFunctions(const modMidiFunctions&) = delete;
  modMidiFunctions& operator=(const modMidiFunctions&) = delete;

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
  void TellLateFailure();

  OutDevHandle hOutDev = 0;  // written only by the connection
  MidiOutputService& midi_;
  ErrorBox box_;
  // Alive while the connection is: a wake that reaches the GUI thread after it has gone
  // finds its weak copy empty.
  std::shared_ptr<modMidiFunctions*> livenessToken_;
};

// The error text's buffer, in characters: at most 127 of text and its NUL.
inline constexpr std::size_t kErrorTextBufferChars = 128;
inline constexpr std::size_t kMaxErrorTextChars = kErrorTextBufferChars - 1;

}  // namespace quorvi
