// SPDX-License-Identifier: MIT
// How the Qt program ends, with and without its display: the steps and the threads that
// report a broken display are fakes; each end is a process of its own (a death test).
#include "app/program_end.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <thread>

namespace quorvi {
namespace {

using namespace std::chrono_literals;

struct Broke {
  const char* message;
  const char* variable;  // nullptr: not a broken display
  const char* value;     // the variable's value; nullptr: unset
  const char* line;
};

TEST(DisplayBroke, QtsWordsForABrokenDisplayAndTheLineThatNamesIt) {
  const Broke table[] = {
      {"The X11 connection broke (error 1). Did the X11 server die?", "DISPLAY", ":7",
       "quorvi: lost the connection to the display (DISPLAY=:7); the MIDI output is closed\n"},
      {"The X11 connection broke: Connection refused (code 1)", "DISPLAY", ":7",
       "quorvi: lost the connection to the display (DISPLAY=:7: Connection refused (code 1)); "
       "the MIDI output is closed\n"},
      {"The Wayland connection broke. Did the Wayland compositor die?", "WAYLAND_DISPLAY",
       "/run/w/wayland-1",
       "quorvi: lost the connection to the display (WAYLAND_DISPLAY=/run/w/wayland-1); the MIDI "
       "output is closed\n"},
      {"The Wayland connection experienced a fatal error: Protocol error", "WAYLAND_DISPLAY",
       nullptr,
       "quorvi: lost the connection to the display (WAYLAND_DISPLAY unset: Protocol error); the "
       "MIDI output is closed\n"},
      {"QStandardPaths: XDG_RUNTIME_DIR not set", nullptr, nullptr, nullptr},
      {"qt.qpa.wayland: The Wayland connection broke", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
  };
  for (const Broke& b : table) {
    const auto lost = DisplayBroke(b.message);
    ASSERT_EQ(lost.has_value(), b.variable != nullptr) << b.message;
    if (!lost) continue;
    EXPECT_EQ(lost->variable, b.variable) << b.message;
    if (b.value)
      setenv(b.variable, b.value, 1);
    else
      unsetenv(b.variable);
    EXPECT_EQ(DisplayLostLine(*lost, true), b.line) << b.message;
  }
}

const BrokenDisplay kLost{"DISPLAY", ""};
constexpr const char* kLine =
    "quorvi: lost the connection to the display (DISPLAY=:7); the MIDI output is closed\n";

void Say(const char* what) { std::fputs(what, stderr); }

// The GUI thread of a death test: runs what is handed to it, in order, for ever.
class GuiThread {
 public:
  void Post(std::function<void()> call) {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back(std::move(call));
    }
    wake_.notify_all();
  }
  [[noreturn]] void Run() {
    for (;;) {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return !calls_.empty(); });
      auto call = std::move(calls_.front());
      calls_.pop_front();
      lock.unlock();
      call();
    }
  }
  bool Here() const { return std::this_thread::get_id() == id_; }

 private:
  std::thread::id id_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> calls_;
};

class ProgramEndDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Found on the GUI thread (X11's way): the held keys and Unload, then the MIDI service,
// then the line and status 1. A second report while that runs changes nothing.
TEST_F(ProgramEndDeathTest, OnTheGuiThreadUnloadThenTheMidiServiceThenTheLine) {
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":7", 1);
        ProgramEnd* self = nullptr;
        ProgramEnd end({.onGuiThread = [] { return true; },
                        .toGuiThread = [](std::function<void()>) { Say("handed over\n"); },
                        .unload =
                            [&] {
                              Say("unload\n");
                              self->DisplayLost(kLost);  // returns: the end runs already
                            },
                        .closeMidi = [] { Say("midi closed\n"); }},
                       10s);
        self = &end;
        end.DisplayLost(kLost);
        Say("returned\n");
      },
      testing::ExitedWithCode(1), testing::Eq(std::string("unload\nmidi closed\n") + kLine));
}

// Found on another thread (Wayland's event thread): it hands the end to the GUI thread,
// which does it all there.
TEST_F(ProgramEndDeathTest, FromAnotherThreadTheGuiThreadEndsTheProgram) {
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":7", 1);
        GuiThread gui;
        ProgramEnd end(
            {.onGuiThread = [&] { return gui.Here(); },
             .toGuiThread = [&](std::function<void()> call) { gui.Post(call); },
             .unload = [&] { Say(gui.Here() ? "unload\n" : "unload elsewhere\n"); },
             .closeMidi = [&] { Say(gui.Here() ? "midi closed\n" : "midi closed elsewhere\n"); }},
            10s);
        std::thread([&] { end.DisplayLost(kLost); }).detach();
        gui.Run();
      },
      testing::ExitedWithCode(1), testing::Eq(std::string("unload\nmidi closed\n") + kLine));
}

// While the GUI thread ends the program, for a lost display or a close, another thread's
// report waits for it, however short its bound: the end and its status are the GUI
// thread's.
TEST_F(ProgramEndDeathTest, AReportFromAnotherThreadDuringTheEndWaitsForIt) {
  for (const bool closed : {false, true}) {
    EXPECT_EXIT(
        {
          setenv("DISPLAY", ":7", 1);
          ProgramEnd* self = nullptr;
          std::mutex mutex;
          std::condition_variable changed;
          bool parked = false;
          const auto gui = std::this_thread::get_id();
          ProgramEnd end({.onGuiThread = [gui] { return std::this_thread::get_id() == gui; },
                          .toGuiThread = [](std::function<void()>) {},
                          .unload = [] { Say("unload\n"); },
                          .closeMidi =
                              [&] {
                                // Another thread finds the broken display now, and is stepped to
                                // where it waits.
                                std::thread([&] { self->DisplayLost(kLost); }).detach();
                                std::unique_lock lock(mutex);
                                changed.wait(lock, [&] { return parked; });
                                Say("midi closed\n");
                              },
                          .park =
                              [&] {
                                {
                                  std::lock_guard lock(mutex);
                                  parked = true;
                                }
                                changed.notify_all();
                                for (;;) std::this_thread::sleep_for(1h);
                              }},
                         0ms);
          self = &end;
          if (closed) end.Finish(0);
          end.DisplayLost(kLost);
        },
        testing::ExitedWithCode(closed ? 0 : 1),
        testing::Eq(closed ? std::string("midi closed\n")
                           : std::string("unload\nmidi closed\n") + kLine));
  }
}

// A GUI thread that never takes the end: the reporting thread ends the process itself
// once its bound has passed, without Unload, saying only what it knows.
TEST_F(ProgramEndDeathTest, AGuiThreadThatNeverTakesTheEndStillLetsTheProcessEnd) {
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":7", 1);
        ProgramEnd end({.onGuiThread = [] { return false; },
                        .toGuiThread = [](std::function<void()>) {},
                        .unload = [] { Say("unload\n"); },
                        .closeMidi = [] { Say("midi closed\n"); }},
                       50ms);
        std::thread([&] { end.DisplayLost(kLost); }).detach();
        for (;;) std::this_thread::sleep_for(1h);  // stuck for good
      },
      testing::ExitedWithCode(1),
      testing::Eq("quorvi: lost the connection to the display (DISPLAY=:7)\n"));
}

}  // namespace
}  // namespace quorvi
