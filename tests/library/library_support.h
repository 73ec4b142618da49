// What the library's tests share: moves in the protocol's text, the slot
// listing and the verdict line as the referee's log prints them, made from a
// GameState, so that a library game can be compared with a real match.
#pragma once

#include <random>
#include <string>

#include "slotduel/game_state.h"

namespace slotduel::library_testing {

// Moves from a seeded generator on the first 8 slots, so that fields build on
// each other, vitalities fall and zombies get planted.
inline Move random_move(std::mt19937_64& rng) {
  return {static_cast<int>(rng() % 2) + 1, static_cast<int>(rng() % card_count), static_cast<int>(rng() % 8)};
}

inline std::string move_lines(const Move& m) {
  std::string card(card_name(m.card)), slot = std::to_string(m.slot);
  return m.kind == 1 ? "1\n" + card + "\n" + slot + "\n" : "2\n" + slot + "\n" + card + "\n";
}

// The listing that opens p's turn in a log with fields printed.
inline std::string listing(const GameState& game, int p) {
  std::string text = "*** player " + std::to_string(p) + "'s turn, with slots:\n";
  for (int i = 0; i < slot_count; ++i) {
    std::string field = game.printed_field(p, i);
    if (game.vitality(p, i) == 10000 && field == "I") continue;
    text += std::to_string(i) + "={" + std::to_string(game.vitality(p, i)) + "," + field + "}\n";
  }
  return text + "(slots {10000,I} are omitted)\n";
}

inline std::string verdict_line(const Verdict& v) {
  std::string counts = std::to_string(v.live[0]) + ":" + std::to_string(v.live[1]);
  std::string turn = std::to_string(v.turn);
  if (v.standing == Standing::draw) return "!! draw by " + counts + " after turn " + turn + "\n";
  return "!! player " + std::to_string(v.winner) + " wins by " + counts + " after turn " + turn + "\n";
}

}  // namespace slotduel::library_testing
