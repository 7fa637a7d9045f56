// SPDX-License-Identifier: MIT
#include "window/frmMain.h"

#include <gtest/gtest.h>

#include "support/fake_midi.h"
#include "support/fake_toolkit.h"
#include "support/frmMain_pixels.h"

namespace quorvi {
namespace {

// Runs the main form's event handlers as a toolkit would, with fakes in place of the MIDI service,
// the message boxes and the controls. A test loads the form, sets the list's selection or a held
// key, calls a handler and compares the MIDI calls and boxes that result. Form_Load has to come
// first, since it hands the form its controls and fills them. The last test needs no form: it
// checks the layout table against expected pixel rectangles.
struct Form : ::testing::Test {
  test::FakeMidi midi;
  test::FakeBoxes boxes;
  test::FakeList list;
  test::FakeCombo combo;
  test::FakeButtons keys;
  // Declared after the three fakes it is made from, since members are built in the order of their
  // declaration.
  FormControls controls{list, combo, keys};
  frmMain form{midi, boxes};

  void SetUp() override {
    midi.numDevs = 2;
    midi.names = {{kMidiMapper, "Mapper"}, {0, "Synth"}, {1, "Port"}};
  }
  void Load() {
    form.Form_Load(controls);
    // Drops the queries made while the list was filled, so a test sees only the calls of its own
    // steps.
    midi.calls.clear();
  }
};

TEST_F(Form, LoadFillsListKeysAndChannelsAndOpensNothing) {
  form.Form_Load(controls);
  EXPECT_EQ(list.entries, (std::vector<test::Entry>{{"Mapper", -1}, {"Synth", 0}, {"Port", 1}}));
  EXPECT_EQ(list.ListIndex(), -1);
  EXPECT_EQ(keys.captions,
            (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
  EXPECT_EQ(keys.descriptions.front(), "Plays MIDI note 0");
  EXPECT_EQ(keys.descriptions.back(), "Plays MIDI note 9");
  std::vector<std::string> channels;
  for (int c = 1; c <= 16; ++c) channels.push_back(std::to_string(c));
  EXPECT_EQ(combo.items, channels);
  // The first channel is chosen at load, so the keys have a channel before the user picks one.
  EXPECT_EQ(combo.Text(), "1");
  EXPECT_TRUE(midi.Calls("open").empty());
  EXPECT_EQ(form.connection().CurrentHandle(), 0u);
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Form, ConnectWithoutSelectionShowsTheNoticeAndChangesNothing) {
  Load();
  form.btnOpenOutputDevice_Click();
  EXPECT_EQ(boxes.shown,
            (std::vector<test::Box>{{"No device selected!", MsgBoxIcon::Information, "Fehler:"}}));
  // Without a selection not even an open device is closed; the notice is all that happens.
  EXPECT_TRUE(midi.calls.empty());
}

TEST_F(Form, ConnectOpensTheSelectedEntrysIdAndTwiceReopens) {
  Load();
  list.selected = 0;  // the mapper entry
  form.btnOpenOutputDevice_Click();
  list.selected = 2;  // "Port", id 1: position is not the id
  form.btnOpenOutputDevice_Click();
  // The same entry again still closes and reopens the device.
  form.btnOpenOutputDevice_Click();
  // The fake numbers its handles upward from 0x100, one for each open that succeeds.
  const OutDevHandle first = 0x100, second = 0x101;
  EXPECT_EQ(midi.calls, (std::vector<test::MidiCall>{{"open", -1},
                                                     {"close", static_cast<std::int64_t>(first)},
                                                     {"open", 1},
                                                     {"close", static_cast<std::int64_t>(second)},
                                                     {"open", 1}}));
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(Form, KeysBeforeConnectingSendOnHandleZeroAndShowNothing) {
  Load();
  // Position 9 is channel 10, which a MIDI status byte holds as 9.
  combo.ListIndex(9);
  form.Command1_MouseDown(5, vbLeftButton, 0, 0, 0);
  form.Command1_MouseUp(5, vbLeftButton, 0, 0, 0);
  // The message is packed from the low byte up: status 0x99 (Note On) or 0x89 (Note Off), then
  // note 5, then velocity 0x7F. Both go out on handle 0, and the failure this brings stays silent.
  EXPECT_EQ(midi.calls,
            (std::vector<test::MidiCall>{{"short", 0, 0x7F0599}, {"short", 0, 0x7F0589}}));
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(form.connection().CurrentHandle(), 0u);
}

// A key held when Connect comes (a click that took no pointer) ends on the device of its
// Note On, before that device is closed; its real release later sends nothing, whether
// the next open fails or not.
TEST_F(Form, AKeyHeldAtConnectSendsItsNoteOffToItsDeviceBeforeTheClose) {
  // Lets the fake keys call back into the form, so that letting go of a held key sends its Note
  // Off.
  keys.form = &form;
  Load();
  midi.openResult[1] = kMidiAllocated;
  list.selected = 1;  // "Synth", id 0
  form.btnOpenOutputDevice_Click();
  keys.held[4] = true;
  form.Command1_MouseDown(4, vbLeftButton, 0, 0, 0);
  list.selected = 2;  // "Port", id 1: its open fails
  form.btnOpenOutputDevice_Click();
  keys.held[2] = true;
  form.Command1_MouseDown(2, vbLeftButton, 0, 0, 0);
  list.selected = 1;
  form.btnOpenOutputDevice_Click();
  const std::int64_t first = 0x100, second = 0x101;
  // Note 4 ends on the first handle before its close. The failed open leaves handle 0, so note 2
  // starts and ends there, and the last connect has nothing to close.
  EXPECT_EQ(midi.calls, (std::vector<test::MidiCall>{{"open", 0},
                                                     {"short", first, 0x7F0490},
                                                     {"short", first, 0x7F0480},
                                                     {"close", first},
                                                     {"open", 1},
                                                     {"text", kMidiAllocated},
                                                     {"short", 0, 0x7F0290},
                                                     {"short", 0, 0x7F0280},
                                                     {"open", 0}}));
  EXPECT_EQ(boxes.shown.size(), 1u);
  // The failed open used up no handle, so the third connect gets 0x101.
  EXPECT_EQ(form.connection().CurrentHandle(), static_cast<OutDevHandle>(second));
  // Without a device selected nothing is closed: the keys keep their notes.
  list.selected = -1;
  form.btnOpenOutputDevice_Click();
  // One for each of the three connects with a device selected; the fourth stops at the missing
  // selection before it reaches the keys.
  EXPECT_EQ(keys.letGos, 3);
}

TEST_F(Form, UnloadClosesAnOpenDeviceAndIsQuietWhenNoneIsOpen) {
  Load();
  int cancel = 0;
  form.Form_Unload(cancel);
  // With no device open there is no handle to close, so no call may go out.
  EXPECT_TRUE(midi.calls.empty());
  list.selected = 1;
  form.btnOpenOutputDevice_Click();
  form.Form_Unload(cancel);
  EXPECT_EQ(midi.calls.back(), (test::MidiCall{"close", 0x100}));
  EXPECT_EQ(form.connection().CurrentHandle(), 0u);
  // The handler leaves cancel at 0, so unloading goes ahead.
  EXPECT_EQ(cancel, 0);
  EXPECT_TRUE(boxes.shown.empty());
}

TEST(FrmMainLayout, TableGivesTheseRectanglesAt96Dpi) {
  const auto& layout = frmMain::Layout();
  // A twip is 1/1440 inch, so at 96 dpi a pixel is 15 twips.
  EXPECT_EQ(TwipsToPixels(layout.clientWidth, 96), 562);
  EXPECT_EQ(TwipsToPixels(layout.clientHeight, 96), 112);
  // Has to stop the test on a mismatch: the loop uses one index for both tables and would read
  // past the end of a shorter one.
  ASSERT_EQ(layout.controls.size(), std::size(test::kFrmMainPixels));
  for (std::size_t i = 0; i < layout.controls.size(); ++i) {
    const ControlRow& c = layout.controls[i];
    // Rows are matched by position, so the order of the layout table is checked along with its
    // values.
    const test::PixelRow& want = test::kFrmMainPixels[i];
    SCOPED_TRACE(std::string(want.name) + " " + std::to_string(want.index));
    EXPECT_EQ(c.tabIndex, want.tabIndex);
    EXPECT_EQ(c.name, want.name);
    EXPECT_EQ(c.index, want.index);
    EXPECT_EQ(TwipsToPixels(c.left, 96), want.x);
    EXPECT_EQ(TwipsToPixels(c.top, 96), want.y);
    EXPECT_EQ(TwipsToPixels(c.width, 96), want.width);
    EXPECT_EQ(TwipsToPixels(c.height, 96), want.height);
  }
}

}  // namespace
}  // namespace quorvi
