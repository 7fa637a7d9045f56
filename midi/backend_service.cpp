// SPDX-License-Identifier: MIT
#include "midi/backend_service.h"

#include "midi/result_codes.h"

namespace quorvi {

// A success never clears the kept reason, so it lasts until the next failure; an unknown code
// leaves text untouched.
MMRESULT BackendService::midiOutGetErrorTextA(MMRESULT code, std::string& text) {
  if (code == last_.code && !last_.text.empty()) {
    text = last_.text;
    return kMidiNoError;
  }
  const char* shared = MidiResultText(code);
  if (!shared) return kMidiInvalidParam;
  text = shared;
  return kMidiNoError;
}

}  // namespace quorvi
