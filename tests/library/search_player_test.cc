// The searching example player beats random and idle from either seat, in
// real matches.
#include <gtest/gtest.h>

#include <regex>

#include "channel/match_process.h"

namespace slotduel {
namespace {

using match_testing::example;

// Plays the search example against idle and random, once from each seat, and expects it to win
// every match. Each Pairing holds the two player commands and the seat that should win; the suite
// at the end supplies four of them, and Wins runs one match for each.
struct Pairing {
  const char* name;
  std::string player0, player1;
  int winner;
};

// Named in test output by its name alone.
void PrintTo(const Pairing& p, std::ostream* out) { *out << p.name; }

class SearchPlayer : public ::testing::TestWithParam<Pairing> {};

TEST_P(SearchPlayer, Wins) {
  const Pairing& p = GetParam();
  match_testing::MatchRun run = match_testing::run_slotduel({"-silent", "true", "match", p.player0, p.player1}, 300);
  // The whole last line must match, so a draw or a loss by invalid output fails; the slot counts
  // and the turn may be any number.
  std::regex win("!! player " + std::to_string(p.winner) + " wins by \\d+:\\d+ after turn \\d+");
  EXPECT_TRUE(std::regex_match(run.last_line(), win)) << run.last_line();
}

// GoogleTest allows only letters, digits and underscores in these names, hence no spaces.
INSTANTIATE_TEST_SUITE_P(
    BothSeats, SearchPlayer,
    ::testing::Values(Pairing{"AsPlayer0AgainstIdle", example("search"), example("idle"), 0},
                    Pairing{"AsPlayer1AgainstIdle", example("idle"), example("search"), 1},
                    Pairing{"AsPlayer0AgainstRandom", example("search"), example("random") + " 3", 0},
                    Pairing{"AsPlayer1AgainstRandom", example("random") + " 4", example("search"), 1}),
    [](const ::testing::TestParamInfo<Pairing>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace slotduel
