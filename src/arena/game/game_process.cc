#include "arena/game/game_process.h"

#include <cstdio>

#include "arena/base/arena_failure.h"
#include "arena/game/play_game.h"
#include "arena/host/processes.h"
#include "arena/host/signals.h"
#include "arena/host/system.h"

namespace slotarena {

std::vector<std::string> game_process_argv(const GameJob& job) {
  return {host::own_executable(), kGameCommand, job_json(job).dump()};
}

int run_game_process(const std::string& job_text) {
  try {
    host::take_signals_synchronously();
    // If the arena is killed outright, the game still ends and cleans up.
    if (!host::terminate_with_parent()) return exit_status(ArenaFailureKind::interrupted);
    // Without it, the supervisor's kill of this game's process group still
    // ends what the players leave behind in it; the supervisor has warned.
    (void)host::become_subreaper();
    std::vector<std::string> warnings;
    auto record = play_game(job_from_json(parse_json_or_throw(job_text)), &warnings);
    // The supervisor passes these lines on.
    for (const auto& w : warnings) std::fprintf(stderr, "slotarena: warning: %s\n", w.c_str());
    auto line = record_json(record).dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : exit_status(ArenaFailureKind::infrastructure);
  } catch (const ArenaFailure& f) {
    std::fprintf(stderr, "slotarena: %s\n", f.text.c_str());
    return exit_status(f.kind);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "slotarena: game process: %s\n", e.what());
    return exit_status(ArenaFailureKind::infrastructure);
  }
}

}  // namespace slotarena
