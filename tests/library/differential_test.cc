// One engine, two users: games played through the library and through the
// real `slotduel match` agree on every slot listing and on the verdict. The
// players of the match replay fixed move lists (replay_player), or are the
// examples, whose moves are read back from the log's echoes.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include "channel/match_process.h"
#include "library_support.h"

namespace slotduel::library_testing {
namespace {

using match_testing::MatchRun;
using match_testing::run_slotduel;
using match_testing::ScratchDir;

std::string replay_player(const std::string& moves_file, const std::string& after) {
  return std::string(SLOTDUEL_LIBRARY_TEST_DIR) + "/replay_player " + moves_file + " " + after;
}

// The listings of a log, in order, and its last line.
std::vector<std::string> listings_of(const MatchRun& run) {
  std::vector<std::string> listings;
  std::string current;
  bool inside = false;
  for (const std::string& line : run.lines()) {
    if (line.starts_with("*** player ")) inside = true, current.clear();
    if (inside) current += line + "\n";
    if (inside && line.starts_with("(slots ")) inside = false, listings.push_back(current);
  }
  return listings;
}

// Plays `moves` (in turn order) in the library, noting the listing before
// each turn, as the log shows it.
std::vector<std::string> library_listings(GameState& game, const std::vector<Move>& moves) {
  std::vector<std::string> listings;
  for (const Move& move : moves) {
    if (game.verdict().standing != Standing::on) break;
    listings.push_back(listing(game, game.player_on_move()));
    game.apply(move);
  }
  return listings;
}

void write_moves(const std::string& path, const std::vector<Move>& moves) {
  std::ofstream out(path);
  for (const Move& m : moves) out << move_lines(m);
}

TEST(Differential, RandomGamesAgreeOnEveryListingAndTheVerdict) {
  for (std::uint64_t seed : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    std::vector<Move> moves, of[2];
    for (int i = 0; i < 2 * 400; ++i) {
      moves.push_back(random_move(rng));
      of[i % 2].push_back(moves.back());
    }
    ScratchDir dir;
    write_moves(dir / "0", of[0]);
    write_moves(dir / "1", of[1]);
    MatchRun run = run_slotduel({"match", replay_player(dir / "0", "exit"), replay_player(dir / "1", "exit")});

    GameState game;
    std::vector<std::string> expected = library_listings(game, moves);
    std::vector<std::string> seen = listings_of(run);
    // When the moves run out, player 0 has one more turn's listing before
    // its output ends.
    if (game.verdict().standing == Standing::on) expected.push_back(listing(game, 0));
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], expected[i]) << "listing " << i;
    if (game.verdict().standing == Standing::on)
      EXPECT_EQ(run.last_line(), "!! player 0 loses by invalid output at turn " + std::to_string(game.turn()));
    else
      EXPECT_EQ(run.last_line() + "\n", verdict_line(game.verdict()));
  }
}

// A whole match to the final judging: player 0 kills the other's slot 255
// with dec (a number 0 in its slot 0, then dec applied to it, 10000 times)
// while player 1 plays random moves, then both play the same harmless move.
TEST(Differential, AWholeMatchEndsWithTheSameVerdict) {
  std::mt19937_64 rng(9);
  std::vector<Move> of[2];
  for (int i = 0; i < 10000; ++i) {
    of[0].push_back({2, card_number("zero"), 0});
    of[0].push_back({1, card_number("dec"), 0});
  }
  for (int i = 0; i < 20000; ++i) of[1].push_back(random_move(rng));
  ScratchDir dir;
  write_moves(dir / "0", of[0]);
  write_moves(dir / "1", of[1]);
  MatchRun run = run_slotduel(
      {"-silent", "true", "match", replay_player(dir / "0", "idle"), replay_player(dir / "1", "idle")}, 120);

  GameState game;
  Move harmless{1, card_number("I"), 0};
  for (std::size_t i = 0; game.verdict().standing == Standing::on; ++i) {
    const std::vector<Move>& mine = of[game.player_on_move()];
    std::size_t own = i / 2;
    game.apply(own < mine.size() ? mine[own] : harmless);
  }
  EXPECT_EQ(game.verdict().turn, 100000);
  EXPECT_EQ(run.last_line() + "\n", verdict_line(game.verdict()));
  EXPECT_EQ(run.status, game.verdict().winner == 0 ? 2 : game.verdict().winner == 1 ? 5 : 1);
}

// winner kills all of random's slots: the match ends early, with no live
// slot left; the moves are read back from the log's echoes.
TEST(Differential, AnEarlyWinAgreesWithTheLibrary) {
  MatchRun run = run_slotduel({"match", match_testing::example("winner"), match_testing::example("random") + " 5"});
  std::regex card_to_slot("player \\d applied card (\\w+) to slot (\\d+)");
  std::regex slot_to_card("player \\d applied slot (\\d+) to card (\\w+)");
  std::vector<Move> moves;
  std::smatch m;
  for (const std::string& line : run.lines()) {
    if (std::regex_match(line, m, card_to_slot)) moves.push_back({1, card_number(m[1].str()), std::stoi(m[2].str())});
    if (std::regex_match(line, m, slot_to_card)) moves.push_back({2, card_number(m[2].str()), std::stoi(m[1].str())});
  }
  GameState game;
  std::vector<std::string> expected = library_listings(game, moves);
  EXPECT_EQ(listings_of(run), expected);
  ASSERT_EQ(game.verdict().standing, Standing::no_live_slot);
  EXPECT_EQ(run.last_line() + "\n", verdict_line(game.verdict()));
  // A decided game takes no more moves.
  EXPECT_THROW(game.apply({1, card_number("I"), 0}), std::logic_error);
}

}  // namespace
}  // namespace slotduel::library_testing
