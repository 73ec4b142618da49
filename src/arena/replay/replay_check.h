// Checks a replay by playing its recorded moves through the engine again on
// a fresh game, judging after every move as a match does: every recorded
// change, failure, board line and the end line must be what the replay makes.
#pragma once

#include <cstdint>
#include <istream>
#include <string>

namespace slotarena {

struct ReplayCheck {
  bool good = false;
  // Good: a one-line summary. Otherwise the first difference, starting with
  // where it is: "turn 3 player 1: ..." (or the line number for a line that
  // is no move).
  std::string text;
  std::int64_t moves = 0;  // moves confirmed before the first difference
  int turn = 0;            // where the first difference is (0 for the header)
  int player = 0;
};

ReplayCheck check_replay(std::istream& replay);

}  // namespace slotarena
