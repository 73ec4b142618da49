#include "rules/judging.h"

namespace slotduel {
namespace {

bool has_live_slot(const Game& game, int p) {
  for (const Slot& s : game.board[static_cast<std::size_t>(p)])
    if (s.vitality > 0) return true;
  return false;
}

}  // namespace

int live_slots(const Game& game, int p) {
  int count = 0;
  for (const Slot& s : game.board[static_cast<std::size_t>(p)]) count += s.vitality > 0;
  return count;
}

MatchResult invalid_output_result(const Game& game, int p, int k) {
  return {MatchEnd::invalid_output, 1 - p, {live_slots(game, 0), live_slots(game, 1)}, k};
}

std::optional<MatchResult> judge(const Game& game, bool final, int k) {
  // Before the end only a count of 0 decides anything, and a live slot on
  // each side is usually found at once: the full counts, 200000 times over in
  // a long match, are needed only for a verdict.
  if (!final && has_live_slot(game, 0) && has_live_slot(game, 1)) return std::nullopt;
  int l0 = live_slots(game, 0), l1 = live_slots(game, 1);
  MatchEnd decided = final ? MatchEnd::more_live_slots : MatchEnd::no_live_slot;
  if ((final && l0 == l1) || (l0 == 0 && l1 == 0)) return MatchResult{MatchEnd::draw, -1, {l0, l1}, k};
  if ((final && l0 < l1) || l0 == 0) return MatchResult{decided, 1, {l0, l1}, k};
  if ((final && l0 > l1) || l1 == 0) return MatchResult{decided, 0, {l0, l1}, k};
  return std::nullopt;
}

}  // namespace slotduel
