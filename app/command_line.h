// SPDX-License-Identifier: MIT
#pragma once
// The program has no options of its own but two, asked before any window: --help (or
// -h) and --version. Every other argument is left to the toolkit, which ignores what it
// does not know.

#include <optional>
#include <string>
#include <string_view>

namespace quorvi {

// How the usage text lists the options. A terminal's fixed-pitch font lines up blanks,
// so options and their descriptions share lines; a box's font does not, so there each
// option has a line of its own and its description the next, all indented alike.
enum class HelpLayout { Terminal, Box };

// The text to show before exiting with status 0 when an argument asks for it (the
// first such argument wins), or nothing when the program should start. toolkitNote
// is the usage text's line about the toolkit's own options.
std::optional<std::string> CommandLineAnswer(int argc, const char* const* argv,
                                             std::string_view toolkitNote,
                                             HelpLayout layout = HelpLayout::Terminal);

}  // namespace quorvi
