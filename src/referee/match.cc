#include "referee/match.h"

#include "channel/log.h"

namespace slotduel {
namespace {

bool has_live_slot(const Game& game, int p) {
  for (const Slot& s : game.board[static_cast<std::size_t>(p)])
    if (s.vitality > 0) return true;
  return false;
}

MatchResult result_of(const Game& game, MatchEnd end, int winner, int k, int status) {
  return {end, winner, {life(game, 0), life(game, 1)}, k, status};
}

}  // namespace

std::string verdict_line(const MatchResult& r) {
  std::string counts = std::to_string(r.live[0]) + ":" + std::to_string(r.live[1]);
  std::string turn = std::to_string(r.turn);
  switch (r.end) {
    case MatchEnd::draw: return "!! draw by " + counts + " after turn " + turn + "\n";
    case MatchEnd::invalid_output:
      return "!! player " + std::to_string(1 - r.winner) + " loses by invalid output at turn " + turn + "\n";
    case MatchEnd::more_live_slots:
    case MatchEnd::no_live_slot: break;
  }
  return "!! player " + std::to_string(r.winner) + " wins by " + counts + " after turn " + turn + "\n";
}

int life(const Game& game, int p) {
  int count = 0;
  for (const Slot& s : game.board[static_cast<std::size_t>(p)]) count += s.vitality > 0;
  return count;
}

std::optional<MatchResult> judge(const Game& game, bool final, int k) {
  // Before the end only a count of 0 decides anything, and a live slot on
  // each side is usually found at once: the full counts, 200000 times over in
  // a long match, are needed only for a verdict.
  if (!final && has_live_slot(game, 0) && has_live_slot(game, 1)) return std::nullopt;
  int l0 = life(game, 0), l1 = life(game, 1);
  MatchEnd decided = final ? MatchEnd::more_live_slots : MatchEnd::no_live_slot;
  if ((final && l0 == l1) || (l0 == 0 && l1 == 0)) return MatchResult{MatchEnd::draw, -1, {l0, l1}, k, 1};
  if ((final && l0 < l1) || l0 == 0) return MatchResult{decided, 1, {l0, l1}, k, final ? 5 : 6};
  if ((final && l0 > l1) || l1 == 0) return MatchResult{decided, 0, {l0, l1}, k, final ? 2 : 3};
  return std::nullopt;
}

MatchResult run_match(Game& game, const Settings& settings, OutStream& log_stream, const PlayerIo& player0,
                      const PlayerIo& player1, MatchObserver& observer) {
  const Log log{log_stream, settings.silent};
  const PlayerIo* players[2] = {&player0, &player1};
  for (int k = 1; k <= max_turns; ++k) {
    efprintf(log, "###### turn %d\n", k);
    for (int p = 0; p < 2; ++p) {
      TurnOutcome outcome = turn(game, p, k, players[p]->read, log, settings, observer);
      if (!outcome.move) return result_of(game, MatchEnd::invalid_output, 1 - p, k, p == 0 ? 7 : 4);
      players[1 - p]->write(move_text(*outcome.move));
      if (std::optional<MatchResult> result = judge(game, false, k)) return *result;
    }
  }
  return *judge(game, true, max_turns);
}

}  // namespace slotduel
