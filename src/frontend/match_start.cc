#include "frontend/match_start.h"

#include "channel/guarded_reader.h"
#include "channel/os.h"
#include "channel/player_process.h"
#include "channel/writers.h"
#include "frontend/exit.h"
#include "referee/match.h"

namespace slotduel {
namespace {

LineReader reader_for(InStream& in, bool non_blocking) {
  if (non_blocking) return [&in](ReadBudget& budget) { return input_line_safe(in, budget); };
  return [&in](ReadBudget&) { return input_line(in); };
}

Writer writer_for(OutStream& out, const Settings& settings) {
  Log log{standard_error(), settings.silent};
  if (settings.non_blocking) return [log, &out](std::string_view text) { output_string_safe(log, out, text); };
  return [log, &out](std::string_view text) { output_string_blocking_safe(log, out, text); };
}

}  // namespace

void start_match(const std::string& prog1, const std::string& prog2, const Settings& settings) {
  // Before any player runs: none may reach into the referee's pipes.
  os::seal_process();
  PlayerLink player0 = open_process(prog1 + " 0");
  PlayerLink player1 = open_process(prog2 + " 1");
  os::take_over_broken_pipe();
  Game game;
  MatchObserver nobody;
  MatchResult result = run_match(game, settings, standard_error(),
                                 {reader_for(player0.input, settings.non_blocking), writer_for(player0.output, settings)},
                                 {reader_for(player1.input, settings.non_blocking), writer_for(player1.output, settings)},
                                 nobody);
  // Printed whatever the silent setting says; out with the exit flush.
  output_string(standard_error(), verdict_line(result));
  exit_program(result.status);
}

}  // namespace slotduel
