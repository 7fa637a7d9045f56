// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks which arguments CommandLineAnswer answers with a text and which give nothing, so that the
// program starts. Answer builds the argument list the way main gets it, with the program's name in
// front, and passes a fixed note line and the chosen layout. The tests compare whole texts with
// each other where they can, so the wording of the help is pinned in few places.
std::optional<std::string> Answer(std::vector<const char*> args,
                                  quorvi::HelpLayout layout = quorvi::HelpLayout::Terminal) {
  args.insert(args.begin(), "quorvi");
  return quorvi::CommandLineAnswer(static_cast<int>(args.size()), args.data(), "NOTE\n", layout);
}

TEST(CommandLine, VersionIsTheProgramsNameAndVersion) {
  EXPECT_EQ(Answer({"--version"}), std::string("quorvi ") + QUORVI_TEST_VERSION + "\n");
}

TEST(CommandLine, HelpAndItsShortFormGiveOneUsageText) {
  const auto help = Answer({"--help"});
  ASSERT_TRUE(help);
  // rfind from position 0 can match only at the very start, so this is a prefix check.
  EXPECT_EQ(help->rfind("Usage: quorvi [OPTION]\n", 0), 0u) << *help;
  EXPECT_NE(help->find("--version"), std::string::npos);
  EXPECT_NE(help->find("\nNOTE\n"), std::string::npos) << "the toolkit's line is missing";
  EXPECT_EQ(Answer({"-h"}), help);
}

// A box's font is proportional: blanks line up nothing there, so no line may lean on
// them after its first letter; each description is indented alike under its option.
TEST(CommandLine, TheBoxsUsageTextLinesUpWithoutAFixedPitchFont) {
  const auto terminal = Answer({"--help"});
  const auto box = Answer({"--help"}, quorvi::HelpLayout::Box);
  ASSERT_TRUE(terminal && box);
  const std::string options =
      "-h, --help\n"
      "        show this text and exit\n"
      "--version\n"
      "        show the version and exit\n";
  const std::size_t at = box->find(options);
  ASSERT_NE(at, std::string::npos) << *box;
  EXPECT_EQ(box->substr(0, at), terminal->substr(0, at));
  // Takes as many characters from the end of the terminal text as the box has after its options:
  // only the option block may differ between the layouts.
  EXPECT_EQ(box->substr(at + options.size()),
            terminal->substr(terminal->size() - (box->size() - at - options.size())));
  std::size_t start = 0;
  for (std::size_t end; (end = box->find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = box->substr(start, end - start);
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    // The search starts at the first letter, so the indent itself is allowed.
    EXPECT_EQ(line.find("  ", first), std::string::npos) << "a column of blanks: " << line;
  }
  EXPECT_EQ(Answer({"-h"}, quorvi::HelpLayout::Box), box);
  EXPECT_EQ(Answer({"--version"}, quorvi::HelpLayout::Box), Answer({"--version"}));
}

TEST(CommandLine, TheFirstQuestionWinsWhereverItStands) {
  // Unknown arguments and their values are passed over, not taken as the end of the search.
  EXPECT_EQ(Answer({"-platform", "offscreen", "--version", "--help"}), Answer({"--version"}));
  EXPECT_EQ(Answer({"bogus", "-h", "--version"}), Answer({"--help"}));
}

TEST(CommandLine, EveryOtherArgumentStartsTheProgram) {
  // Near misses count as other arguments: the match is exact and minds case. The empty row is a
  // start with the program's name alone.
  const std::vector<std::vector<const char*>> others = {
      {},    {"bogus-arg"}, {"-platform", "offscreen"}, {"--versions"}, {"-help"}, {"--HELP"}, {""},
      {"-"}, {"--"}};
  for (const auto& args : others)
    EXPECT_EQ(Answer(args), std::nullopt) << (args.empty() ? "(none)" : args[0]);
}

}  // namespace
