/*
 * Binds a player's two streams into the read and write functions a match calls, choosing guarded
 * or blocking operations once, when the functions are made.
 */
#include "referee/player_io.h"

#include "channel/guarded_reader.h"
#include "channel/writers.h"

namespace slotduel {
namespace {

LineReader reader_for(InStream& in, bool non_blocking) {
  if (non_blocking) return [&in](ReadBudget& budget) { return input_line_safe(in, budget); };
  // The blocking read ignores the budget, so the turn time limit has no effect here.
  return [&in](ReadBudget&) { return input_line(in); };
}

Writer writer_for(OutStream& out, const Settings& settings, OutStream& log_stream) {
  // Each closure copies this Log, since the local ends with the function.
  Log log{log_stream, settings.silent};
  if (settings.non_blocking) return [log, &out](std::string_view text) { output_string_safe(log, out, text); };
  return [log, &out](std::string_view text) { output_string_blocking_safe(log, out, text); };
}

}  // namespace

PlayerIo player_io(const PlayerLink& link, const Settings& settings, OutStream& log) {
  return {reader_for(link.input, settings.non_blocking), writer_for(link.output, settings, log)};
}

}  // namespace slotduel
