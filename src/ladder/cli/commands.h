// slotladder's commands, one file per group: each puts its subcommand (and
// its words) on the app and returns what runs it once the words are parsed.
// Only main prints a failure and turns it into the exit status.
#pragma once

#include <functional>
#include <vector>

namespace CLI {
class App;
}

namespace slotladder {

struct Command {
  CLI::App* app = nullptr;
  std::function<int()> run;
};

Command add_serve_command(CLI::App& app);    // serve: the API, the queue, the matchmaker, local workers
Command add_worker_command(CLI::App& app);   // worker: plays a remote ladder's matches
std::vector<Command> add_admin_commands(CLI::App& app);  // admin token|retire|freeze|recompute|export|purge
Command add_game_command(CLI::App& app);     // internal: one game, started by a worker

}  // namespace slotladder
