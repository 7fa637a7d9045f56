// SPDX-License-Identifier: MIT
#include "midi/modMidiFunctions.h"

#include <string>

#include "midi/visible_text.h"

namespace quorvi {

modMidiFunctions::modMidiFunctions(MidiOutputService& midi, ErrorBox box, ToGuiThread toGui)
    : midi_(midi), box_(std::move(box)) {
  if (!toGui) return;
  livenessToken_ = std::make_shared<modMidiFunctions*>(this);
  midi_.WatchLateFailures([toGui = std::move(toGui), self = std::weak_ptr(livenessToken_)] {
    toGui([self] {
      if (auto alive = self.lock()) (*alive)->TellLateFailure();
    });
  });
}

modMidiFunctions::~modMidiFunctions() {
  if (livenessToken_) midi_.WatchLateFailures({});
}

void modMidiFunctions::TellLateFailure() {
  if (hOutDev == 0) return;
  const OutDevHandle failed = hOutDev;
  const MMRESULT failure = midi_.LateFailure(failed);
  if (failure == kMidiNoError) return;  // news of a device closed since
  // Told while the device is still open: a key held on it, which the box takes the
  // pointer from, lets go on the device its Note On went to. Then the device closes,
  // unless the window's Unload closed it while the box was up.
  ReportMidiError(failure);
  if (hOutDev != failed) return;
  hOutDev = 0;
  midi_.midiOutClose(failed);  // the failure it would report has just been told
}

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
  // The box shows what the lookup leaves in a buffer of blanks, whatever its result: the
  // platform's text, or the blanks themselves when it writes nothing.
  const std::string blanks(kErrorTextBufferChars, ' ');
  std::string text = blanks;
  midi_.midiOutGetErrorTextA(code, text);
  if (text != blanks) {
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    text = CutUtf8(VisibleText(text), kMaxErrorTextChars);
  }
  box_(text);
}

}  // namespace quorvi
