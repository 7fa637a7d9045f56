// SPDX-License-Identifier: MIT
#pragma once
// The result codes every MIDI backend returns: the platform's own where one means the
// same, and codes of the program's own above every range the platform uses; and the
// texts they share.

#include "midi/output_service.h"

namespace quorvi {

enum MidiResult : MMRESULT {
  kMidiBadDeviceId = 2,
  kMidiAllocated = 4,  // the device is in use; winmm's own, passed through
  kMidiInvalidHandle = 5,
  kMidiNoDriver = 6,
  kMidiInvalidParam = 11,
  // The program's own: the platform's numbering ends below 0x1000.
  kMidiPortGone = 0x1001,
  kMidiOpenFailed,
  kMidiSendFailed,
  kMidiNoAnswer,  // a server that is there but does not reply in time
  kMidiNoSoundFont,
  kMidiSoundFontFailed,
  kMidiNoAudio,
  kMidiSynthFailed,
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

}  // namespace quorvi
