// slotarena's command line, one group of subcommands per file: each group
// puts its subcommands and their words on the app, and once the words are
// parsed runs the one the command line named. Only main prints a failure
// and turns it into the exit status; the commands print their results.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace slotarena {

class CommandGroup {
 public:
  virtual ~CommandGroup() = default;
  virtual void add_to(CLI::App& app) = 0;
  // The exit status of the group's command that the command line named;
  // empty when it named none of them.
  virtual std::optional<int> run_named() = 0;
};

// The groups, in the order `slotarena --help` lists their commands. `words`
// is the whole command line, for the resume hints of those that play games.
std::unique_ptr<CommandGroup> play_commands(const std::vector<std::string>& words);         // duel, tournament
std::unique_ptr<CommandGroup> distributed_commands(const std::vector<std::string>& words);  // plan, run, play-one, merge
std::unique_ptr<CommandGroup> report_replay_commands();    // report, replay
std::unique_ptr<CommandGroup> stats_reproduce_commands();  // stats, reproduce
std::unique_ptr<CommandGroup> game_command();              // internal: one game, started by the arena itself

}  // namespace slotarena
