// The parser's effect on the settings, which the transcripts cannot all show
// (non-blocking matters only in a match), and its stopping rules.
#include "frontend/command_line.h"

#include <gtest/gtest.h>

#include "common/settings.h"

namespace slotduel {
namespace {

struct ParseCase {
  std::vector<std::string> words;  // after word 0
  ParsedCommandLine::Outcome outcome;
  std::vector<std::string> mode_words;  // looked at when the outcome is `run`
  Settings settings;  // as left by the parse, from the defaults
  std::string error_line;
};

TEST(CommandLine, ParsesOptionsAndModeWordsInAnyOrder) {
  const Settings defaults{};
  auto with = [&](bool print_fields, bool silent, bool non_blocking) {
    Settings s;
    s.print_fields = print_fields;
    s.silent = silent;
    s.non_blocking = non_blocking;
    return s;
  };
  const std::vector<ParseCase> cases = {
      {{}, ParsedCommandLine::run, {}, defaults, ""},
      {{"match", "-non-blocking", "false", "a b", "c"}, ParsedCommandLine::run, {"match", "a b", "c"},
       with(true, false, false), ""},
      {{"-non-blocking", "false", "-non-blocking", "true", "alt"}, ParsedCommandLine::run, {"alt"}, defaults, ""},
      {{"-print-fields", "false", "-silent", "true", "", "x"}, ParsedCommandLine::run, {"", "x"},
       with(false, true, true), ""},
      // Settings met before the stop keep their new values.
      {{"-silent", "true", "only", "--help", "-x"}, ParsedCommandLine::help, {}, with(true, true, true), ""},
      {{"-print-fields", "false", "-Silent", "true"}, ParsedCommandLine::error, {}, with(false, false, true),
       "prog: unknown option `-Silent'.\n"},
      {{"-non-blocking"}, ParsedCommandLine::error, {}, defaults, "prog: option `-non-blocking' needs an argument.\n"},
      {{"-non-blocking", ""}, ParsedCommandLine::error, {}, defaults,
       "prog: wrong argument `'; option `-non-blocking' expects a boolean.\n"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    Settings settings;
    std::vector<std::string> words{"prog"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    ParsedCommandLine parsed = parse_command_line(words, settings);
    EXPECT_EQ(parsed.outcome, c.outcome);
    if (c.outcome == ParsedCommandLine::run) {
      EXPECT_EQ(parsed.mode_words, c.mode_words);
    }
    EXPECT_EQ(parsed.error_line, c.error_line);
    EXPECT_EQ(settings.print_fields, c.settings.print_fields);
    EXPECT_EQ(settings.silent, c.settings.silent);
    EXPECT_EQ(settings.non_blocking, c.settings.non_blocking);
  }
}

}  // namespace
}  // namespace slotduel
