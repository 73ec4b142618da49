/*
 * Turns a match's exit status into a winner, points and tallies, all through winner_seat; a status
 * without a meaning gives -1 and so counts as a draw.
 */
#include "arena/store/game_record.h"

#include "frontend/match_status.h"

namespace slotarena {

int winner_seat(int status) {
  std::optional<slotduel::StatusMeaning> meaning = slotduel::status_meaning(status);
  return meaning ? meaning->winner : -1;
}

double seat0_points(int status) {
  switch (winner_seat(status)) {
    case 0: return 1;
    case 1: return 0;
  }
  return 0.5;
}

void count_result(Wdl& wdl, int status, int seat) {
  int winner = winner_seat(status);
  if (winner < 0)
    ++wdl.draws;
  else if (winner == seat)
    ++wdl.wins;
  else
    ++wdl.losses;
}

}  // namespace slotarena
