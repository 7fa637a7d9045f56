// SPDX-License-Identifier: MIT
#include "app/command_line.h"

namespace quorvi {
namespace {

struct Option {
  const char* names;  // the short form's place kept blank where there is none
  const char* what;
};
constexpr Option kOptions[] = {{"-h, --help", "show this text and exit"},
                               {"    --version", "show the version and exit"}};

std::string OptionLines(HelpLayout layout) {
  std::string lines;
  for (const Option& o : kOptions) {
    if (layout == HelpLayout::Terminal) {
      std::string names = o.names;
      names.resize(15, ' ');
      lines += "  " + names + o.what + "\n";
    } else {
      const std::string_view names = o.names;
      lines += std::string(names.substr(names.find_first_not_of(' '))) + "\n";
      lines += std::string("        ") + o.what + "\n";
    }
  }
  return lines;
}

}  // namespace

std::optional<std::string> CommandLineAnswer(int argc, const char* const* argv,
                                             std::string_view toolkitNote, HelpLayout layout) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (arg == "--version") return std::string("quorvi ") + QUORVI_VERSION + "\n";
    if (arg == "--help" || arg == "-h") {
      std::string text =
          "Usage: quorvi [OPTION]\n"
          "Ten on-screen keys that play MIDI notes on the output you connect to.\n"
          "\n";
      text += OptionLines(layout);
      text += "\n";
      text += toolkitNote;
      text += "\nReport bugs at " QUORVI_HOMEPAGE "/issues\n";
      return text;
    }
  }
  return std::nullopt;
}

}  // namespace quorvi
