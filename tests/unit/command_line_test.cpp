// SPDX-License-Identifier: MIT
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::optional<std::string> Answer(std::vector<const char*> args) {
  args.insert(args.begin(), "quorvi");
  return quorvi::CommandLineAnswer(static_cast<int>(args.size()), args.data(), "NOTE\n");
}

TEST(CommandLine, VersionIsTheProgramsNameAndVersion) {
  EXPECT_EQ(Answer({"--version"}), std::string("quorvi ") + QUORVI_TEST_VERSION + "\n");
}

TEST(CommandLine, HelpAndItsShortFormGiveOneUsageText) {
  const auto help = Answer({"--help"});
  ASSERT_TRUE(help);
  EXPECT_EQ(help->rfind("Usage: quorvi [OPTION]\n", 0), 0u) << *help;
  EXPECT_NE(help->find("--version"), std::string::npos);
  EXPECT_NE(help->find("\nNOTE\n"), std::string::npos) << "the toolkit's line is missing";
  EXPECT_EQ(Answer({"-h"}), help);
}

TEST(CommandLine, TheFirstQuestionWinsWhereverItStands) {
  EXPECT_EQ(Answer({"-platform", "offscreen", "--version", "--help"}), Answer({"--version"}));
  EXPECT_EQ(Answer({"bogus", "-h", "--version"}), Answer({"--help"}));
}

TEST(CommandLine, EveryOtherArgumentStartsTheProgram) {
  const std::vector<std::vector<const char*>> others = {
      {},    {"bogus-arg"}, {"-platform", "offscreen"}, {"--versions"}, {"-help"}, {"--HELP"}, {""},
      {"-"}, {"--"}};
  for (const auto& args : others)
    EXPECT_EQ(Answer(args), std::nullopt) << (args.empty() ? "(none)" : args[0]);
}

}  // namespace
