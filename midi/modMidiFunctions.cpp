// SPDX-License-Identifier: MIT
#include "midi/modMidiFunctions.h"

#include <string>

#include "midi/visible_text.h"

namespace quorvi {

void modMidiFunctions::OpenOutputDevice(MidiDeviceId id) {
  CloseOutputDevice();
  const MMRESULT result = midi_.midiOutOpen(&hOutDev, id);
  if (result != kMidiNoError) {
    hOutDev = 0;  // a failed open leaves nothing open, whatever the driver wrote
    ReportMidiError(result);
  }
}

void modMidiFunctions::CloseOutputDevice() {
  if (hOutDev == 0) return;
  const MMRESULT result = midi_.midiOutClose(hOutDev);
  hOutDev = 0;
  if (result != kMidiNoError) ReportMidiError(result);
}

void modMidiFunctions::ReportMidiError(MMRESULT code) {
  std::string text;
  const MMRESULT lookup = midi_.midiOutGetErrorTextA(code, text);
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  text = CutUtf8(VisibleText(text), kMaxErrorTextChars);
  // A box of blanks helps nobody: name the code when the platform has no text.
  if (lookup != kMidiNoError || text.find_first_not_of(" \t\r\n") == std::string::npos)
    text = "MIDI error " + std::to_string(code);
  boxes_.MsgBox(text, MsgBoxIcon::Critical, kErrorTitle);
}

std::string CutUtf8(std::string_view text, std::size_t max) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80 && chars++ == max) return std::string(text.substr(0, i));
  }
  return std::string(text);
}

}  // namespace quorvi
