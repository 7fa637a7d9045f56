// SPDX-License-Identifier: MIT
#pragma once
// The result codes every MIDI service backend returns, numbered like the platform's
// where one matches, and the texts they share.

#include <map>
#include <string>

#include "midi/output_service.h"

namespace quorvi {

enum MidiResult : MMRESULT {
  kMidiBadDeviceId = 2,
  kMidiAllocated = 4,  // the device is in use; winmm's own, passed through
  kMidiInvalidHandle = 5,
  kMidiNoDriver = 6,
  kMidiInvalidParam = 11,
  kMidiPortGone = 68,
  kMidiOpenFailed = 69,
  kMidiSendFailed = 70,
  kMidiNoAnswer = 71,  // a server that is there but does not reply in time
  kMidiNoSoundFont = 72,
  kMidiSoundFontFailed = 73,
  kMidiNoAudio = 74,
  kMidiSynthFailed = 75,
};

// The text for a code when its failure carried no reason of its own; null for
// codes outside this set.
inline const char* MidiResultText(MMRESULT code) {
  switch (code) {
    case kMidiBadDeviceId:
      return "There is no MIDI output device with this number; the device list is out of date.";
    case kMidiInvalidHandle:
      return "The MIDI output is not open.";
    case kMidiNoDriver:
      return "No MIDI driver answers: neither an ALSA sequencer nor a JACK server is running.";
    case kMidiInvalidParam:
      return "The message is not a MIDI short message.";
    case kMidiPortGone:
      return "This MIDI port is no longer there.";
    case kMidiOpenFailed:
      return "The MIDI port could not be opened.";
    case kMidiSendFailed:
      return "The MIDI message could not be sent.";
    case kMidiNoAnswer:
      return "The MIDI server does not answer.";
    case kMidiNoSoundFont:
      return "No General MIDI soundfont was found; install timgm6mb-soundfont or "
             "fluid-soundfont-gm.";
    case kMidiSoundFontFailed:
      return "The soundfont could not be loaded.";
    case kMidiNoAudio:
      return "No audio output for the built-in synthesizer.";
    case kMidiSynthFailed:
      return "The built-in synthesizer could not start.";
    default:
      return nullptr;
  }
}

// Each failure's code and the reason it carries, kept together: a failure without a
// reason of its own clears whatever an earlier failure of the same code left.
class FailureTexts {
 public:
  // Records a failure without a reason of its own and gives code back, for `return Fail(...)`.
  MMRESULT Fail(MMRESULT code) {
    texts_.erase(code);
    return code;
  }
  MMRESULT Fail(MMRESULT code, std::string reason) {
    texts_[code] = std::move(reason);
    return code;
  }
  // The latest failure's reason for code, else the shared text; false for unknown codes.
  bool Text(MMRESULT code, std::string& text) const {
    if (auto it = texts_.find(code); it != texts_.end()) {
      text = it->second;
      return true;
    }
    const char* shared = MidiResultText(code);
    if (!shared) return false;
    text = shared;
    return true;
  }
  // midiOutGetErrorTextA for a backend that keeps its failures here.
  MMRESULT ErrorText(MMRESULT code, std::string& text) const {
    return Text(code, text) ? kMidiNoError : kMidiInvalidParam;
  }

 private:
  std::map<MMRESULT, std::string> texts_;
};

}  // namespace quorvi
