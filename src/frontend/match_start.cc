#include "frontend/match_start.h"

#include "channel/os.h"
#include "channel/player_process.h"
#include "frontend/exit.h"
#include "referee/match.h"
#include "referee/player_io.h"

namespace slotduel {

void start_match(const std::string& prog1, const std::string& prog2, const Settings& settings) {
  // Before any player runs: none may reach into the referee's pipes.
  os::seal_process();
  PlayerLink player0 = open_process(prog1 + " 0");
  PlayerLink player1 = open_process(prog2 + " 1");
  os::take_over_broken_pipe();
  Game game;
  MatchObserver nobody;
  MatchResult result = run_match(game, settings, standard_error(), player_io(player0, settings),
                                 player_io(player1, settings), nobody);
  // Printed whatever the silent setting says; out with the exit flush.
  output_string(standard_error(), verdict_line(result));
  exit_program(result.status);
}

}  // namespace slotduel
