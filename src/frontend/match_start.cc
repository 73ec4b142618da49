#include "frontend/match_start.h"

#include "channel/guarded_reader.h"
#include "channel/player_process.h"
#include "channel/writers.h"
#include "common/settings.h"
#include "referee/match.h"

namespace slotduel {
namespace {

LineReader reader_for(InStream& in) {
  if (settings.non_blocking) return [&in] { return input_line_safe(in); };
  return [&in] { return input_line(in); };
}

Writer writer_for(OutStream& out) {
  OutStream& log = standard_error();
  if (settings.non_blocking) return [&log, &out](std::string_view text) { output_string_safe(log, out, text); };
  return [&log, &out](std::string_view text) { output_string_blocking_safe(log, out, text); };
}

}  // namespace

void start_match(const std::string& prog1, const std::string& prog2) {
  PlayerLink player0 = open_process(prog1 + " 0");
  PlayerLink player1 = open_process(prog2 + " 1");
  run_match(reader_for(player0.input), writer_for(player0.output), reader_for(player1.input),
            writer_for(player1.output));
}

}  // namespace slotduel
