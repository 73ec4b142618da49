#include "referee/match.h"

#include "channel/log.h"

namespace slotduel {
namespace {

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
