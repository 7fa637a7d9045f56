// SPDX-License-Identifier: MIT
// Qt's and libwayland's messages while the Qt program starts and once it runs: what is
// held, what is told in the program's own line, what goes out and in which order.
#include "app/startup_messages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace quorvi {
namespace {

constexpr int kWarning = 1;

struct Printed {
  std::vector<std::string> lines;  // "qt:<category>:<text>" or "plain:<text>"
  StartupMessages messages{
      {.qt =
           [this](const StartupMessages::Message& m) {
             lines.push_back("qt:" + m.category + ":" + m.text);
           },
       .plain = [this](const std::string& line) { lines.push_back("plain:" + line); }},
      [] { return std::string("cannot connect to DISPLAY=:7"); }};

  StartupMessages::Outcome Qt(std::string text, bool fatal = false, std::string category = {}) {
    return messages.FromQt({.type = kWarning,
                            .category = std::move(category),
                            .text = std::move(text),
                            .fatal = fatal});
  }
};

using Lines = std::vector<std::string>;

TEST(StartupMessages, HeldWhileStartingThenOutInTheirOrderThenAsTheyCome) {
  Printed p;
  EXPECT_FALSE(p.Qt("QStandardPaths: XDG_RUNTIME_DIR not set", false, "qt.core").endLine);
  p.messages.FromWayland("error: XDG_RUNTIME_DIR is invalid or not set\n");
  EXPECT_FALSE(p.Qt("second").lost);
  EXPECT_EQ(p.lines, Lines{});
  p.messages.Started([] { return false; });
  EXPECT_EQ(p.lines, (Lines{"qt:qt.core:QStandardPaths: XDG_RUNTIME_DIR not set",
                            "plain:error: XDG_RUNTIME_DIR is invalid or not set\n", "qt::second"}));
  p.Qt("later");
  p.messages.FromWayland("later too\n");
  EXPECT_EQ(p.lines.size(), 5u);
  EXPECT_EQ(p.lines[3], "qt::later");
  EXPECT_EQ(p.lines[4], "plain:later too\n");
}

TEST(StartupMessages, APlatformPluginThatFailsIsTheProgramsOneLine) {
  const char* fatal =
      "This application failed to start because no Qt platform plugin could be initialized. "
      "Reinstalling the application may fix this problem.\n\nAvailable platform plugins are: "
      "offscreen, wayland, xcb.\n";
  {
    Printed p;  // found, but no display
    p.Qt("qt.qpa.xcb: could not connect to display :7");
    p.Qt(
        "qt.qpa.plugin: Could not load the Qt platform plugin \"xcb\" in \"\" even though it "
        "was found.");
    const auto outcome = p.Qt(fatal, true);
    EXPECT_EQ(outcome.endLine,
              "quorvi: no display found (cannot connect to DISPLAY=:7); start it from a desktop "
              "session\n");
    EXPECT_EQ(p.lines, Lines{});
  }
  {
    Printed p;  // not installed
    p.Qt("qt.qpa.plugin: Could not find the Qt platform plugin \"vnc\" in \"\"");
    EXPECT_EQ(p.Qt(fatal, true).endLine,
              "quorvi: the Qt platform plugin \"vnc\" is not installed (installed: offscreen, "
              "wayland, xcb)\n");
    EXPECT_EQ(p.lines, Lines{});
  }
  {
    Printed p;  // any other fatal message: Qt's own end, as Qt would
    const auto outcome = p.Qt("QWidget: Must construct a QApplication before a QWidget", true);
    EXPECT_FALSE(outcome.endLine);
    EXPECT_TRUE(outcome.fatal);
  }
}

TEST(StartupMessages, ABrokenDisplayIsLostWhetherStartingOrRunning) {
  for (const bool started : {false, true}) {
    Printed p;
    p.Qt("held");
    if (started) p.messages.Started([] { return false; });
    const auto outcome = p.Qt("The X11 connection broke (error 1). Did the X11 server die?");
    ASSERT_TRUE(outcome.lost) << started;
    EXPECT_EQ(outcome.lost->variable, "DISPLAY");
    EXPECT_FALSE(outcome.endLine);
    EXPECT_EQ(p.lines, started ? Lines{"qt::held"} : Lines{});  // the word itself never shows
  }
}

TEST(StartupMessages, NothingShowsWhileTheDisplayIsBrokenAlready) {
  // What Qt says of a connection that has broken (before its word that it did) would come
  // before the program's line.
  bool broken = true;
  Printed p;
  p.Qt("qt.qpa.xcb: xcb_shm_create_segment() failed for size 251776");
  p.messages.Started([&broken] { return broken; });
  p.Qt("Ignoring window icon: Size 7688 exceeds maximum xcb request length 0.");
  p.messages.FromWayland("stray\n");
  EXPECT_EQ(p.lines, Lines{});
  broken = false;
  p.Qt("fine");
  EXPECT_EQ(p.lines, Lines{"qt::fine"});
}

}  // namespace
}  // namespace quorvi
