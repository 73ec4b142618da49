// The replay of one arena game as its job asks for it: written while the game
// is played, then kept or removed by the job's replay policy once the result
// is known. Playing a game with it is one observer more:
//   GameReplay replay(job, game);
//   MatchResult result = run_match(game, ..., replay);
//   replay.finish(result);
#pragma once

#include <memory>

#include "arena/game/game_job.h"
#include "arena/replay/replay_writer.h"

namespace slotarena {

class GameReplay : public slotduel::MatchObserver {
 public:
  GameReplay(const GameJob& job, slotduel::Game& game);

  void before_move(int k, int p) override;
  void after_move(int k, const slotduel::TurnOutcome& outcome) override;
  // Writes the end line, or removes the file when the policy does not keep
  // this game's replay.
  void finish(const slotduel::MatchResult& result);

 private:
  ReplayPolicy policy_;
  std::string folder_;  // the run folder
  std::int64_t game_number_ = 0;
  std::unique_ptr<ReplayWriter> writer_;  // none when no game keeps a replay
};

}  // namespace slotarena
