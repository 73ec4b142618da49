// ReplayWriter: a match observer that writes the replay of one game as it is
// played, one line per move. Every line is flushed as it is written, so a game
// cut short leaves a valid replay without its end line.
//
// Attaching it to a game:
//   ReplayWriter replay(dir, "replays/game-1.jsonl", game, header);  // observer of run_match
//   MatchResult result = run_match(..., replay);
//   replay.finish(result);                           // the end line
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "arena/replay/replay_lines.h"
#include "referee/observer.h"

namespace slotarena {

class ReplayWriter : public slotduel::MatchObserver {
 public:
  // Milliseconds from any fixed start; tests pass a clock of their own.
  using Clock = std::function<double()>;
  static double steady_ms();

  // Creates (or empties) the file `relative` below `folder`, following no
  // link there (host/folder_files.h), and writes the header; throws a
  // run_files ArenaFailure when the file cannot be made.
  ReplayWriter(const std::string& folder, const std::string& relative, slotduel::Game& game, const ReplayHeader& header,
               Clock clock = steady_ms);
  ~ReplayWriter() override;
  ReplayWriter(const ReplayWriter&) = delete;
  ReplayWriter& operator=(const ReplayWriter&) = delete;

  void before_move(int k, int p) override;
  void after_move(int k, const slotduel::TurnOutcome& outcome) override;
  // Writes the end line and closes the file.
  void finish(const slotduel::MatchResult& result);


 private:
  void write(const ReplayJson& line);

  std::FILE* out_ = nullptr;
  slotduel::Game& game_;
  FieldShadow shadow_;
  Clock clock_;
  double move_started_ = 0;
};

}  // namespace slotarena
