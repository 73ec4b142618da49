#include "frontend/match_start.h"

#include "channel/os.h"
#include "channel/player_process.h"
#include "frontend/exit.h"
#include "frontend/match_status.h"
#include "referee/match.h"
#include "referee/player_io.h"

namespace slotduel {

void start_match(const std::string& prog1, const std::string& prog2, const Settings& settings,
                 StreamSet& match_streams) {
  // Before any player runs: none may reach into the referee's pipes.
  os::seal_process();
  PlayerLink player0 = open_process(match_streams, prog1 + " 0");
  PlayerLink player1 = open_process(match_streams, prog2 + " 1");
  os::take_over_broken_pipe();
  Game game;
  MatchObserver nobody;
  OutStream& log = standard_error();
  MatchResult result =
      run_match(game, settings, log, player_io(player0, settings, log), player_io(player1, settings, log), nobody);
  // Printed whatever the silent setting says; out with the exit flush.
  output_string(log, verdict_line(result));
  exit_program(match_status(result), match_streams);
}

}  // namespace slotduel
