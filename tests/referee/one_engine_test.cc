// One engine, two users: random games played through the referee's turn
// (reading move lines, printing the log) and through play_turn (no input or
// output) agree move by move on every slot and every outcome.
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "common/pipe_support.h"
#include "referee/turn.h"
#include "rules/printed.h"
#include "rules/play.h"

namespace slotduel {
namespace {

// Moves from a seeded generator on the first 8 slots, so that fields build on
// each other, vitalities fall and zombies get planted.
Move random_move(std::mt19937_64& rng) {
  int kind = static_cast<int>(rng() % 2) + 1;
  int card = static_cast<int>(rng() % card_count);
  int slot = static_cast<int>(rng() % 8);
  return {kind, card, slot};
}

std::deque<std::string> lines_of(const Move& move) {
  std::string card(card_specs[static_cast<std::size_t>(move.card)].name);
  std::string slot = std::to_string(move.slot);
  if (move.kind == 1) return {"1", card, slot};
  return {"2", slot, card};
}

std::string failure_of(const TurnOutcome& outcome) {
  return outcome.failure ? failure_text(*outcome.failure) : "";
}

std::string changes_of(const std::vector<SlotChange>& changes) {
  std::string text;
  for (const SlotChange& c : changes)
    text += std::to_string(c.player) + "/" + std::to_string(c.slot) + "=" + std::to_string(c.vitality) + "," +
            printed(c.field.get()) + " ";
  return text;
}

TEST(OneEngine, TurnAndPlayTurnAgree) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    std::mt19937_64 rng(seed);
    Game read, played;
    testing::Pipe pipe;
    OutStream log{};
    log.fd = pipe.write_end;
    Settings settings;
    settings.silent = true;
    MatchObserver nobody;
    for (int k = 1; k <= 300; ++k) {
      for (int p = 0; p < 2; ++p) {
        Move move = random_move(rng);
        std::deque<std::string> lines = lines_of(move);
        LineReader reader = [&lines](ReadBudget&) {
          std::string line = lines.front();
          lines.pop_front();
          return line;
        };
        TurnOutcome a = turn(read, p, k, reader, Log{log, true}, settings, nobody);
        TurnOutcome b = play_turn(played, p, move);
        ASSERT_EQ(a.move, b.move);
        ASSERT_EQ(failure_of(a), failure_of(b));
        ASSERT_EQ(a.zombies.size(), b.zombies.size());
        ASSERT_EQ(changes_of(a.zombie_changes), changes_of(b.zombie_changes));
        ASSERT_EQ(changes_of(a.changes), changes_of(b.changes));
        for (int q = 0; q < 2; ++q)
          for (int i = 0; i < slot_count; ++i) {
            const Slot& x = read.board[static_cast<std::size_t>(q)][static_cast<std::size_t>(i)];
            const Slot& y = played.board[static_cast<std::size_t>(q)][static_cast<std::size_t>(i)];
            ASSERT_EQ(x.vitality, y.vitality) << "turn " << k << " slot " << i << " of " << q;
            ASSERT_EQ(printed_length(x.field.get()), printed_length(y.field.get()));
            if (printed_length(x.field.get()) < 1000) {
              ASSERT_EQ(printed(x.field.get()), printed(y.field.get()));
            }
          }
      }
    }
  }
}

}  // namespace
}  // namespace slotduel
