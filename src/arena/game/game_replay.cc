/*
 * Passes a match's moves to a replay writer that exists only when the policy is not none, so under
 * none every call returns without touching a file.
 */
#include "arena/game/game_replay.h"

#include "arena/host/folder_files.h"
#include "arena/store/game_files.h"

namespace slotarena {

GameReplay::GameReplay(const GameJob& job, slotduel::Game& game) : policy_(job.replays), folder_(job.run_dir) {
  if (policy_ == ReplayPolicy::none) return;
  game_number_ = job.spec.game;
  ReplayHeader header{job.spec.game, job.spec.pair, job.spec.seed, {job.seats[0].name, job.seats[1].name},
                      {job.seats[0].cmd, job.seats[1].cmd}};
  writer_ = std::make_unique<ReplayWriter>(job.run_dir, replay_file_path(job.spec.game), game, header);
}

void GameReplay::before_move(int k, int p) {
  if (writer_) writer_->before_move(k, p);
}

void GameReplay::after_move(int k, const slotduel::TurnOutcome& outcome) {
  if (writer_) writer_->after_move(k, outcome);
}

void GameReplay::finish(const slotduel::MatchResult& result) {
  if (!writer_) return;
  writer_->finish(result);
  // The ending decides, so the file is written in full first and deleted here when the policy
  // rejects it.
  if (!keeps_replay(policy_, result.end)) host::remove_file_in(folder_, replay_file_path(game_number_));
  // A second finish or a late move then does nothing.
  writer_.reset();
}

}  // namespace slotarena
