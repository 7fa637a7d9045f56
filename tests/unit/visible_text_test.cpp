// SPDX-License-Identifier: MIT
#include "midi/visible_text.h"

#include <gtest/gtest.h>

#include "midi/catalogue.h"
#include "midi/modMidiFunctions.h"
#include "support/fake_midi.h"
#include "support/fake_toolkit.h"
#include "window/frmMain.h"

namespace quorvi {
namespace {

// Checks that text from outside is made harmless to the eye before it is shown. VisibleText is
// first tested alone on a table of inputs, then through its two users: the device list and the
// error box, each fed a driver text with hidden characters. Ordinary text in any script passes
// unchanged.
TEST(VisibleText, NothingHidesReordersOrBreaksTheLine) {
  // A control character below 0x20 becomes its picture at U+2400 plus its code, so newline 0x0A
  // turns into U+240A. In malformed UTF-8 each bad byte gets its own U+FFFD, so the cut-off pair
  // E2 82 gives two.
  const struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"plain", "synth:input", "synth:input"},
      {"non-Latin kept", "Синтезатор ä 音", "Синтезатор ä 音"},
      {"right-to-left override", "rtl\u202Egnp.exe", "rtl\uFFFDgnp.exe"},
      {"every bidi control", "\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u200E\u200F\u061C",
       "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"newline", "two\nlines", "two\u240Alines"},
      {"tab, return, escape", "a\tb\rc\x1B", "a\u2409b\u240Dc\u241B"},
      {"NUL", std::string("a\0b", 3), "a\u2400b"},
      {"DEL and C1", "x\x7F\u0085y", "x\uFFFD\uFFFDy"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a\uFFFDb\uFFFDc"},
      {"stray continuation byte", "a\x80z", "a\uFFFDz"},
      {"truncated sequence at the end", "ab\xE2\x82", "ab\uFFFD\uFFFD"},
      {"overlong slash", "\xC0\xAF", "\uFFFD\uFFFD"},
      {"surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"invalid lead byte", "\xFFok", "\uFFFDok"},
      {"four-byte character kept", "\U0001F3B9", "\U0001F3B9"},
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleText(c.in), c.out) << c.name;
}

TEST(VisibleText, TheListAndTheErrorBoxShowDriverTextsVisibly) {
  test::FakeMidi midi;
  midi.numDevs = 1;
  midi.names = {{kMidiMapper, "Virtual"}, {0, "rtl\u202Egnp.exe\nsecond row"}};
  test::FakeList list;
  ListOutputDevices(midi, list);
  // The mapper takes the first row and device 0 the second; the newline in its name must not add a
  // third.
  ASSERT_EQ(list.entries.size(), 2u);
  EXPECT_EQ(list.entries[1].text, "rtl\uFFFDgnp.exe\u240Asecond row");

  test::FakeBoxes boxes;
  modMidiFunctions m(midi, ErrorBoxOn(boxes));
  // The text ends in an override, a newline and a byte that is not UTF-8, one for each kind of
  // replacement.
  midi.errorTexts[kMidiPortGone] = "This MIDI port is no longer there: evil\u202E\n\xFF";
  m.ReportMidiError(kMidiPortGone);
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "This MIDI port is no longer there: evil\uFFFD\u240A\uFFFD");
}

}  // namespace
}  // namespace quorvi
