// SPDX-License-Identifier: MIT
#pragma once
// The program has no options of its own but two, asked before any window: --help (or
// -h) and --version. Every other argument is left to the toolkit, which ignores what it
// does not know.

#include <optional>
#include <string>
#include <string_view>

namespace quorvi {

// The text to show before exiting with status 0 when an argument asks for it (the
// first such argument wins), or nothing when the program should start. toolkitNote
// is the usage text's line about the toolkit's own options.
std::optional<std::string> CommandLineAnswer(int argc, const char* const* argv,
                                             std::string_view toolkitNote);

}  // namespace quorvi
