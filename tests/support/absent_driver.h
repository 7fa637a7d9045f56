// SPDX-License-Identifier: MIT
#pragma once
// A backend asked while its driver is not there.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "midi/output_service.h"

namespace quorvi::test {

// What a service with no driver to talk to answers, and what it printed meanwhile:
// the mapper query, the count, an open of the mapper and that open's text.
struct AbsentAnswers {
  MMRESULT mapper = 0, open = 0;
  std::uint32_t count = 99;
  std::string text, out, err;
};
template <typename MakeService>
AbsentAnswers AskWithoutDriver(MakeService make) {
  AbsentAnswers a;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  {
    std::unique_ptr<MidiOutputService> midi = make();
    MidiOutCaps caps;
    a.mapper = midi->midiOutGetDevCapsA(kMidiMapper, caps);
    a.count = midi->midiOutGetNumDevs();
    OutDevHandle h = 0;
    a.open = midi->midiOutOpen(&h, kMidiMapper);
    midi->midiOutGetErrorTextA(a.open, a.text);
  }
  a.out = testing::internal::GetCapturedStdout();
  a.err = testing::internal::GetCapturedStderr();
  return a;
}

}  // namespace quorvi::test
