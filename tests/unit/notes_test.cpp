// SPDX-License-Identifier: MIT
#include "window/notes.h"

#include <gtest/gtest.h>

#include "support/fake_midi.h"
#include "support/fake_toolkit.h"
#include "window/dispatch.h"
#include "window/frmMain.h"

namespace quorvi {
namespace {

// Checks the path from a key on the window to the MIDI word that is sent. BuildNoteMessage packs
// the message kind, the channel text and the key number into one word, or throws when one of them
// does not fit. The fixture's NoteKeys reads the channel from the combo at each mouse event,
// builds the word and sends it through the connection on its current handle. The fakes record what
// was sent and shown, so the tests can compare whole calls.
struct WordCase {
  const char* kind;
  const char* channel;
  std::int16_t key;
  std::uint32_t word;
};

TEST(BuildNoteMessage, ComposesStatusNoteAndVelocity) {
  // The low byte is the kind's digit followed by the channel less one, the next byte is the key
  // and the third is the fixed velocity 0x7F. For "8", "16" and 9 that is 0x8F, 0x09 and 0x7F, so
  // 0x7F098F.
  const WordCase cases[] = {
      // the words of the documented examples
      {"9", "1", 0, 0x7F0090},
      {"8", "1", 0, 0x7F0080},
      {"9", "2", 3, 0x7F0391},
      {"8", "2", 3, 0x7F0381},
      {"9", "10", 5, 0x7F0599},
      {"8", "16", 9, 0x7F098F},
      // the corners of what the window offers: channels 1 and 16, keys 0 and 9
      {"9", "1", 9, 0x7F0990},
      {"8", "1", 9, 0x7F0980},
      {"9", "16", 0, 0x7F009F},
      {"8", "16", 0, 0x7F008F},
      {"9", "16", 9, 0x7F099F},
      // the channels whose hex digit is a letter, and the last plain one
      {"9", "9", 1, 0x7F0198},
      {"9", "11", 2, 0x7F029A},
      {"8", "12", 6, 0x7F068B},
      {"9", "13", 7, 0x7F079C},
      {"8", "14", 8, 0x7F088D},
      {"9", "15", 4, 0x7F049E},
      // beyond the window: the highest note, spaces, a whole number written as a fraction
      {"9", "16", 127, 0x7F7F9F},
      {"9", " 7 ", 4, 0x7F0496},
      {"8", "3.0", 1, 0x7F0182},
  };
  for (const auto& c : cases)
    EXPECT_EQ(BuildNoteMessage(c.kind, c.channel, c.key), c.word)
        << c.kind << " ch " << c.channel << " key " << c.key;
}

TEST(BuildNoteMessage, FailsInsteadOfComposingAWrongWord) {
  // Text that does not read as a plain decimal number in full is a conversion error, even when it
  // starts with a digit.
  for (const char* text : {"", " ", "x", "1x", "one", "nan", "0x1", "1,5"})
    EXPECT_THROW(BuildNoteMessage("9", text, 0), ConversionError) << '"' << text << '"';
  // These do read as numbers but are not whole channels from 1 to 16; 1e400, too large for a
  // double, counts here too.
  for (const char* text : {"0", "17", "-1", "1.5", "16.01", "inf", "1e400", "255"})
    EXPECT_THROW(BuildNoteMessage("9", text, 0), OverflowError) << '"' << text << '"';
  // A key has to fit a MIDI data byte, 0 to 127, or it would spill into neighbouring bits.
  for (std::int16_t key : {-1, 128, 255, 32767})
    EXPECT_THROW(BuildNoteMessage("9", "1", key), OverflowError) << key;
  EXPECT_THROW(BuildNoteMessage("A", "1", 0), ConversionError);
}

struct KeysFixture : ::testing::Test {
  test::FakeMidi midi;
  test::FakeBoxes boxes;
  modMidiFunctions connection{midi, ErrorBoxOn(boxes)};
  test::FakeCombo combo;
  NoteKeys keys{connection, combo};

  void SetUp() override {
    // Item n holds the text of channel n + 1, so list index 0 selects channel "1".
    for (int c = 1; c <= 16; ++c) combo.AddItem(std::to_string(c));
    combo.ListIndex(0);
  }
};

TEST_F(KeysFixture, PressAndReleaseSendOnTheCurrentHandleWhateverTheButton) {
  connection.OpenOutputDevice(0);
  const OutDevHandle h = connection.CurrentHandle();
  keys.Command1_MouseDown(0, vbLeftButton, 0, 1, 1);
  keys.Command1_MouseUp(0, vbLeftButton, 0, 1, 1);
  // The button, shift and position arguments differ on purpose: only the index 3 may reach the
  // word, as 0x03 in its second byte.
  keys.Command1_MouseDown(3, vbRightButton, 1, 0, 0);
  keys.Command1_MouseUp(3, vbMiddleButton, 2, -50, 900);
  const std::vector<test::MidiCall> want = {{"short", static_cast<std::int64_t>(h), 0x7F0090},
                                            {"short", static_cast<std::int64_t>(h), 0x7F0080},
                                            {"short", static_cast<std::int64_t>(h), 0x7F0390},
                                            {"short", static_cast<std::int64_t>(h), 0x7F0380}};
  EXPECT_EQ(midi.Calls("short"), want);
}

TEST_F(KeysFixture, ChannelIsReadAtEachEventAndNoteOffFollowsTheHandleOfItsOwnEvent) {
  keys.Command1_MouseDown(3, vbLeftButton, 0, 0, 0);  // no device: handle 0
  connection.OpenOutputDevice(4);
  // Index 1 is channel "2", so the release carries status 0x81 although the press went out as
  // 0x90.
  combo.ListIndex(1);
  keys.Command1_MouseUp(3, vbLeftButton, 0, 0, 0);
  const auto shorts = midi.Calls("short");
  ASSERT_EQ(shorts.size(), 2u);
  EXPECT_EQ(shorts[0], (test::MidiCall{"short", 0, 0x7F0390}));
  EXPECT_EQ(
      shorts[1],
      (test::MidiCall{"short", static_cast<std::int64_t>(connection.CurrentHandle()), 0x7F0381}));
  EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(KeysFixture, AFaultyChannelStopsTheHandlerSendsNothingAndIsReported) {
  // SetUp selected item 0, so the handler reads this text as its channel.
  combo.items[0] = "17";
  testing::internal::CaptureStderr();
  // RunHandler keeps the exception from leaving the handler and writes the handler's name and the
  // faulty text to stderr.
  RunHandler("Command1_MouseDown", [&] { keys.Command1_MouseDown(2, vbLeftButton, 0, 0, 0); });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(midi.Calls("short").empty());
  EXPECT_NE(err.find("Command1_MouseDown"), std::string::npos) << err;
  EXPECT_NE(err.find("\"17\""), std::string::npos) << err;
  combo.items[0] = "1";  // the program goes on
  keys.Command1_MouseDown(2, vbLeftButton, 0, 0, 0);
  EXPECT_EQ(midi.Calls("short").size(), 1u);
}

}  // namespace
}  // namespace quorvi
