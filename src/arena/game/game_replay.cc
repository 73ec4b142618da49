#include "arena/game/game_replay.h"

#include <filesystem>

#include "arena/base/arena_failure.h"
#include "arena/store/game_files.h"

namespace slotarena {

GameReplay::GameReplay(const GameJob& job, slotduel::Game& game) : policy_(job.replays) {
  if (policy_ == ReplayPolicy::none) return;
  std::error_code ec;
  std::filesystem::create_directories(replays_folder(job.run_dir), ec);
  if (ec) throw run_files_error("cannot make " + replays_folder(job.run_dir) + ": " + ec.message());
  ReplayHeader header{job.spec.game, job.spec.pair, job.spec.seed, {job.seats[0].name, job.seats[1].name},
                      {job.seats[0].cmd, job.seats[1].cmd}};
  writer_ = std::make_unique<ReplayWriter>(replays_folder(job.run_dir) + "/" + replay_file_name(job.spec.game), game,
                                           header);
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
  if (!keeps_replay(policy_, result.end)) {
    std::error_code ec;
    std::filesystem::remove(writer_->path(), ec);
  }
  writer_.reset();
}

}  // namespace slotarena
