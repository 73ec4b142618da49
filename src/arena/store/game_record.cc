#include "arena/store/game_record.h"

namespace slotarena {

int winner_seat(int status) {
  if (status >= 2 && status <= 4) return 0;
  if (status >= 5 && status <= 7) return 1;
  return -1;
}

double seat0_points(int status) {
  switch (winner_seat(status)) {
    case 0: return 1;
    case 1: return 0;
  }
  return 0.5;
}

}  // namespace slotarena
