// The hidden `__game JOB`: a worker starts this executable once per game,
// as the arena's supervisor starts slotarena, and the arena's game process
// plays it.
#include <CLI/CLI.hpp>

#include "arena/game/game_process.h"
#include "ladder/cli/commands.h"

namespace slotladder {

Command add_game_command(CLI::App& app) {
  auto* cmd = app.add_subcommand(slotarena::kGameCommand, "");
  cmd->group("");  // internal
  auto job = std::make_shared<std::string>();
  cmd->add_option("JOB", *job)->required();
  return {cmd, [job] { return slotarena::run_game_process(*job); }};
}

}  // namespace slotladder
