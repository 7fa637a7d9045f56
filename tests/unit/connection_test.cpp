// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>

#include "midi/modMidiFunctions.h"
#include "midi/result_codes.h"
#include "support/fake_midi.h"
#include "support/fake_toolkit.h"
#include "window/frmMain.h"

namespace quorvi {
namespace {

using test::Box;
using test::MidiCall;

// Drives modMidiFunctions, which holds the one open output device, against a fake MIDI service
// that logs its calls and fake message boxes. The tests set what open, close or the error lookup
// returns, act on the connection, then compare the logged calls, the boxes and the current handle,
// where 0 means closed. Failures that come after the open take a longer path: the service wakes
// the connection, which queues a call for the GUI thread, and that call asks for the failure,
// reports it and closes the device.
struct Connection : ::testing::Test {
  test::FakeMidi midi;
  test::FakeBoxes boxes;
  // Must come after midi and boxes: it is built on them, and it is destroyed first, while the
  // service it signs off from still exists.
  modMidiFunctions mod{midi, ErrorBoxOn(boxes)};
  void SetUp() override {
    midi.errorTexts[kMidiAllocated] = "The device is already in use.";
    midi.errorTexts[kMidiInvalidHandle] = "The handle is invalid.";
  }
  static Box Critical(std::string text) {
    return {std::move(text), MsgBoxIcon::Critical, "Fehler:"};
  }
};

// Each row: start state, what close and open return, then the calls, boxes and end state.
struct Row {
  const char* name;
  bool startOpen;
  MMRESULT closeResult, openResult;
  // "text" is the lookup of an error's text, so it follows each call that fails.
  std::vector<std::string> ops;
  std::vector<std::string> boxTexts;
  bool endOpen;
};

// A failing close is reported but does not stop the open that follows. The old handle is given up
// either way, which is why the row where both fail ends closed.
TEST_F(Connection, OpenFollowsTheStateTable) {
  const Row rows[] = {
      {"closed, open ok", false, 0, 0, {"open"}, {}, true},
      {"closed, open fails",
       false,
       0,
       kMidiAllocated,
       {"open", "text"},
       {"The device is already in use."},
       false},
      {"open, close ok, open ok", true, 0, 0, {"close", "open"}, {}, true},
      {"open, close fails, open ok",
       true,
       kMidiInvalidHandle,
       0,
       {"close", "text", "open"},
       {"The handle is invalid."},
       true},
      {"open, close ok, open fails",
       true,
       0,
       kMidiAllocated,
       {"close", "open", "text"},
       {"The device is already in use."},
       false},
      {"open, both fail",
       true,
       kMidiInvalidHandle,
       kMidiAllocated,
       {"close", "text", "open", "text"},
       {"The handle is invalid.", "The device is already in use."},
       false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row gets its own service and connection, so no handle or logged call carries over from
    // the row before.
    test::FakeMidi fresh;
    fresh.errorTexts = midi.errorTexts;
    test::FakeBoxes shown;
    modMidiFunctions m{fresh, ErrorBoxOn(shown)};
    // Runs before the row's results are set, so this first open succeeds; its calls are then
    // cleared and only those of the second open are compared.
    if (r.startOpen) m.OpenOutputDevice(1);
    const OutDevHandle before = m.CurrentHandle();
    fresh.calls.clear();
    fresh.closeResult = r.closeResult;
    fresh.openResult[2] = r.openResult;
    m.OpenOutputDevice(2);

    std::vector<std::string> ops;
    for (const auto& c : fresh.calls) ops.push_back(c.op);
    EXPECT_EQ(ops, r.ops);
    std::vector<std::string> texts;
    for (const auto& b : shown.shown) {
      EXPECT_EQ(b.icon, MsgBoxIcon::Critical);
      EXPECT_EQ(b.title, "Fehler:");
      texts.push_back(b.text);
    }
    EXPECT_EQ(texts, r.boxTexts);
    EXPECT_EQ(m.CurrentHandle() != 0, r.endOpen);
    if (r.startOpen) {
      // The close has to name the old handle and come before the new open.
      EXPECT_EQ(fresh.calls.front(), (MidiCall{"close", static_cast<std::int64_t>(before)}));
    }
    if (r.endOpen) {
      // A nonzero handle alone could still be device 1's, above all where its close failed; it has
      // to belong to device 2.
      EXPECT_EQ(fresh.openIds.at(m.CurrentHandle()), 2);
    }
  }
}

TEST_F(Connection, CloseClearsTheHandleEvenWhenItFailsAndDoesNothingWhenClosed) {
  mod.CloseOutputDevice();
  EXPECT_TRUE(midi.calls.empty());
  EXPECT_TRUE(boxes.shown.empty());

  mod.OpenOutputDevice(kMidiMapper);
  EXPECT_EQ(midi.openIds.at(mod.CurrentHandle()), kMidiMapper);
  midi.closeResult = kMidiInvalidHandle;
  mod.CloseOutputDevice();
  // The handle goes to 0 although the close failed. Were it kept, each later close or reconnect
  // would try the dead handle again and bring another box.
  EXPECT_EQ(mod.CurrentHandle(), 0u);
  EXPECT_EQ(boxes.shown, std::vector<Box>{Critical("The handle is invalid.")});
  midi.calls.clear();
  mod.CloseOutputDevice();  // already closed: no second close of a dead handle
  EXPECT_TRUE(midi.calls.empty());
}

TEST_F(Connection, NothingIsSentToADeviceBeforeClosingIt) {
  mod.OpenOutputDevice(3);
  mod.OpenOutputDevice(3);
  mod.CloseOutputDevice();
  EXPECT_TRUE(midi.Calls("short").empty());
  // Opening the same id again is a full reconnect: the second open closes the first handle, and
  // the last call closes the second.
  EXPECT_EQ(midi.Calls("open").size(), 2u);
  EXPECT_EQ(midi.Calls("close").size(), 2u);
}

TEST_F(Connection, ErrorTextIsCutAt127CharactersAndNeverSplitsACharacter) {
  midi.errorTexts[7] = std::string(200, 'x');
  // The limit counts characters, not bytes. The 126 letters and the two-byte ä make 127 characters
  // in 128 bytes, and ö would be the 128th. A cut at 127 bytes would leave half of ä.
  midi.errorTexts[8] = std::string(126, 'a') + "\xC3\xA4\xC3\xB6";  // ... ä ö
  // The length is given so that the bytes after the NUL reach the fake: 5 letters, the NUL and 18
  // more make 24.
  midi.errorTexts[9] = std::string("short\0tail after the NUL", 24);
  mod.ReportMidiError(7);
  mod.ReportMidiError(8);
  mod.ReportMidiError(9);
  ASSERT_EQ(boxes.shown.size(), 3u);
  EXPECT_EQ(boxes.shown[0].text, std::string(127, 'x'));
  EXPECT_EQ(boxes.shown[1].text, std::string(126, 'a') + "\xC3\xA4");
  EXPECT_EQ(boxes.shown[2].text, "short");
}

// The lookup's result is not looked at: the box shows what it leaves in the 128 blanks.
TEST_F(Connection, ErrorBoxShowsWhatTheLookupLeavesInItsBlanks) {
  const std::string blanks(128, ' ');
  struct Case {
    const char* name;
    std::optional<std::string> written;  // nothing: the lookup leaves the buffer alone
    std::optional<MMRESULT> result;
    std::string shown;
  };
  const Case cases[] = {
      {"an unknown code: nothing written", std::nullopt, std::nullopt, blanks},
      {"nothing written, the lookup says it worked", std::nullopt, kMidiNoError, blanks},
      {"an empty text", std::string(), std::nullopt, ""},
      {"a NUL at once", std::string("\0rest", 5), std::nullopt, ""},
      {"blanks of its own", "   ", std::nullopt, "   "},
      {"a text, the lookup says it failed", "Busy.", kMidiInvalidParam, "Busy."},
  };
  MMRESULT code = 100;
  // Each case uses a code of its own, 101 to 106, so a text stored for one case is never found by
  // another.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++code;
    if (c.written) midi.errorTexts[code] = *c.written;
    midi.errorTextResult = c.result;
    boxes.shown.clear();
    mod.ReportMidiError(code);
    EXPECT_EQ(boxes.shown, std::vector<Box>{Critical(c.shown)});
  }
}

// A failure after the open reaches the connection only through the GUI thread, stepped
// here by hand; it is told for the open device alone, while it is still open (a held key
// lets go there), and then that device is closed.
TEST(LateFailure, IsToldOnTheGuiThreadForTheOpenDeviceOnlyAndClosesIt) {
  struct Case {
    const char* name;
    bool failsFirst;           // the first device's failure is pending
    bool reconnect;            // a second device was connected before the GUI thread got to it
    bool shown;                // a box comes
    bool closedInBox = false;  // the window's Unload closes the device while the box is up
  };
  // The stale case reconnects before the GUI step runs, so the pending failure belongs to a handle
  // that is already closed and must not touch the new device.
  const Case cases[] = {
      {"the open device failed", true, false, true},
      {"the window closed while its box is up", true, false, true, true},
      {"news of a device closed since", true, true, false},
      {"woken with nothing to tell", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeMidi midi;
    midi.errorTexts[kMidiSoundFontFailed] = "The soundfont could not be loaded (cut short): f";
    std::vector<std::function<void()>> gui;
    std::vector<std::pair<std::string, OutDevHandle>> shown;  // with the handle at the time
    // The report callback needs the connection that is still being built with it, so it goes
    // through this pointer, which is set before anything can fail.
    modMidiFunctions* seen = nullptr;
    modMidiFunctions mod(
        midi,
        [&](const std::string& text) {
          shown.push_back({text, seen->CurrentHandle()});
          if (c.closedInBox) seen->CloseOutputDevice();
        },
        [&gui](std::function<void()> call) { gui.push_back(std::move(call)); });
    seen = &mod;
    mod.OpenOutputDevice(3);
    const OutDevHandle first = mod.CurrentHandle();
    if (c.failsFirst) midi.lateFailures[first] = kMidiSoundFontFailed;
    if (c.reconnect) mod.OpenOutputDevice(4);
    const OutDevHandle open = mod.CurrentHandle();
    ASSERT_TRUE(midi.wake);
    midi.wake();
    // The wake may only queue a call. Nothing is reported until the test runs that call itself, in
    // place of the GUI thread.
    EXPECT_TRUE(shown.empty()) << "told off the GUI thread";
    ASSERT_EQ(gui.size(), 1u);
    midi.calls.clear();
    gui[0]();
    if (c.shown) {
      EXPECT_EQ(shown, (std::vector<std::pair<std::string, OutDevHandle>>{
                           {"The soundfont could not be loaded (cut short): f", first}}));
      EXPECT_EQ(mod.CurrentHandle(), 0u);
      // Holds for the case closed from within its box too: there the callback has made the one
      // close, and the step must not send a second for the same handle.
      EXPECT_EQ(midi.calls, (std::vector<MidiCall>{{"late", static_cast<std::int64_t>(first)},
                                                   {"text", kMidiSoundFontFailed},
                                                   {"close", static_cast<std::int64_t>(first)}}));
    } else {
      EXPECT_TRUE(shown.empty());
      // After a reconnect this is the second device's handle, which must survive news about the
      // first.
      EXPECT_EQ(mod.CurrentHandle(), open);
      EXPECT_TRUE(midi.Calls("close").empty());
    }
  }
}

TEST(LateFailure, NewsThatComesAfterTheConnectionHasGoneFindsNobody) {
  test::FakeMidi midi;
  std::vector<std::function<void()>> gui;
  int boxes = 0;
  {
    modMidiFunctions mod(
        midi, [&boxes](const std::string&) { ++boxes; },
        [&gui](std::function<void()> call) { gui.push_back(std::move(call)); });
    mod.OpenOutputDevice(3);
    midi.lateFailures[mod.CurrentHandle()] = kMidiSoundFontFailed;
    // Queues the call while the connection is alive; the end of the block then destroys the
    // connection with that call still waiting.
    midi.wake();
  }
  EXPECT_FALSE(midi.wake) << "the service still wakes a connection that has gone";
  ASSERT_EQ(gui.size(), 1u);
  // The queued call outlives its connection, so it has to notice that before using it: no failure
  // is asked for and no box appears.
  gui[0]();
  EXPECT_EQ(boxes, 0);
  EXPECT_TRUE(midi.Calls("late").empty());
}

}  // namespace
}  // namespace quorvi
