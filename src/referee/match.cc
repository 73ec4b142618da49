/*
 * Runs a match as a loop in which the clock names the player, turn plays the move, the opponent is
 * sent its text, and the clock judges the board. The loop ends when the clock has a result or a
 * turn yields no move.
 */
#include "referee/match.h"

#include "channel/log.h"
#include "rules/match_clock.h"

namespace slotduel {

std::string verdict_line(const MatchResult& r) {
  std::string counts = std::to_string(r.live[0]) + ":" + std::to_string(r.live[1]);
  std::string turn = std::to_string(r.turn);
  switch (r.end) {
    case MatchEnd::draw: return "!! draw by " + counts + " after turn " + turn + "\n";
    case MatchEnd::invalid_output:
      // The result names only the winner, so the loser is worked out: winner 0 prints player 1.
      return "!! player " + std::to_string(1 - r.winner) + " loses by invalid output at turn " + turn + "\n";
    case MatchEnd::more_live_slots:
    case MatchEnd::no_live_slot: break;
  }
  return "!! player " + std::to_string(r.winner) + " wins by " + counts + " after turn " + turn + "\n";
}

MatchResult run_match(Game& game, const Settings& settings, OutStream& log_stream, const PlayerIo& player0,
                      const PlayerIo& player1, MatchObserver& observer) {
  const Log log{log_stream, settings.silent};
  const PlayerIo* players[2] = {&player0, &player1};
  MatchClock clock;
  while (!clock.decided()) {
    int k = clock.turn(), p = clock.player();
    if (p == 0) efprintf(log, "###### turn %d\n", k);
    TurnOutcome outcome = turn(game, p, k, players[p]->read, log, settings, observer);
    // Leaves before the write, so the opponent is sent nothing for a turn without a move.
    if (!outcome.move) {
      clock.end_by_invalid_output(game);
      break;
    }
    players[1 - p]->write(move_text(*outcome.move));
    clock.advance(game);
  }
  return *clock.result();
}

}  // namespace slotduel
