// SPDX-License-Identifier: MIT
#include "app/command_line.h"

namespace quorvi {
namespace {

// The options, laid out for where they are shown (see HelpLayout).
constexpr const char* kTerminalOptions =
    "  -h, --help     show this text and exit\n"
    "      --version  show the version and exit\n";
constexpr const char* kBoxOptions =
    "-h, --help\n"
    "        show this text and exit\n"
    "--version\n"
    "        show the version and exit\n";

}  // namespace

std::optional<std::string> CommandLineAnswer(int argc, const char* const* argv,
                                             std::string_view toolkitNote, HelpLayout layout) {
  for (int i = 1; i < argc; ++i) {
    // A string_view cannot be made from a null pointer, so a null entry counts as an empty
    // argument, which matches nothing.
    const std::string_view arg = argv[i] ? argv[i] : "";
    // Only a whole argument matches: --version=1 or -help passes by, and the search goes on to the
    // next.
    if (arg == "--version") return std::string("quorvi ") + QUORVI_VERSION + "\n";
    if (arg == "--help" || arg == "-h") {
      std::string text =
          "Usage: quorvi [OPTION]\n"
          "Ten on-screen keys that play MIDI notes on the output you connect to.\n"
          "\n";
      // Only this list depends on layout; toolkitNote brings its own newline, so the one before
      // the last line leaves a blank line.
      text += layout == HelpLayout::Box ? kBoxOptions : kTerminalOptions;
      text += "\n";
      text += toolkitNote;
      text += "\nReport bugs at " QUORVI_HOMEPAGE "/issues\n";
      return text;
    }
  }
  return std::nullopt;
}

}  // namespace quorvi
