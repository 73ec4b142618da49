// What a person watching a run sees, on standard error: on a terminal one
// status line redrawn in place (games done of all, games per second, time
// left, the current Elo ± or LLR); otherwise one line per finished game.
// Blocks of text (rating tables, warnings) are printed between them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "arena/store/game_record.h"

namespace slotarena {

class Progress {
 public:
  // `done` games of `total` were recorded before this run started.
  Progress(bool terminal, std::int64_t total, std::int64_t done, std::FILE* out = stderr);

  void game_done(const GameRecord& r, const std::string& figure);
  void tick(const std::string& figure);
  void text(const std::string& block);
  // Clears the status line before the final output.
  void finish();

 private:
  void status(const std::string& figure);
  void clear();

  bool terminal_;
  std::int64_t total_;
  std::int64_t done_;
  std::int64_t done_here_ = 0;
  double started_;
  bool line_shown_ = false;
  std::FILE* out_;
};

// "1:02:03" or "2:03"; "-" when unknown.
std::string duration_text(double seconds);

}  // namespace slotarena
