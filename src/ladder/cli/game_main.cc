// slotladder-game: one game of a leased match, started by a worker as
// `slotladder-game __game JOB`, exactly as `slotladder __game JOB` plays it.
// Workers start a game process for every game; this one holds the arena's
// game process alone, linked statically, so it starts without loading the
// ladder's HTTP, database, archive and TLS libraries each time.
#include <cstdio>
#include <cstring>

#include "arena/game/game_process.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], slotarena::kGameCommand) == 0) return slotarena::run_game_process(argv[2]);
  std::fprintf(stderr, "slotladder-game plays one game for a ladder worker, which starts it as: slotladder-game %s JOB\n",
               slotarena::kGameCommand);
  return 2;
}
