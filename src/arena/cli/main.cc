// slotarena's entry: the command line, its groups of commands, and where a
// command's failure is printed and turned into the exit status (a game
// process does the same for its own, in run_game_process).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arena/base/arena_failure.h"
#include "arena/cli/command_group.h"
#include "arena/game/game_process.h"

namespace slotarena {

namespace {

class GameCommand : public CommandGroup {
 public:
  void add_to(CLI::App& app) override {
    cmd_ = app.add_subcommand(kGameCommand, "");
    cmd_->group("");  // internal: one game, started by the arena itself
    cmd_->add_option("JOB", job_)->required();
  }

  std::optional<int> run_named() override {
    if (cmd_->parsed()) return run_game_process(job_);
    return std::nullopt;
  }

 private:
  CLI::App* cmd_ = nullptr;
  std::string job_;
};

int run(int argc, char** argv) {
  CLI::App app{"slotarena: plays many slotduel matches between player programs, fairly, and says which is stronger"};
  app.require_subcommand(1);
  std::vector<std::string> words(argv, argv + argc);
  std::unique_ptr<CommandGroup> groups[] = {play_commands(words), distributed_commands(words),
                                            report_replay_commands(), stats_reproduce_commands(), game_command()};
  for (auto& group : groups) group->add_to(app);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  for (auto& group : groups)
    if (auto status = group->run_named()) return *status;
  throw usage_error("no command given");  // not reached: the app requires one
}

}  // namespace

std::unique_ptr<CommandGroup> game_command() { return std::make_unique<GameCommand>(); }

}  // namespace slotarena

int main(int argc, char** argv) {
  using namespace slotarena;
  try {
    return run(argc, argv);
  } catch (const ArenaFailure& f) {
    std::fflush(stdout);
    std::fprintf(stderr, "slotarena: %s\n", f.text.c_str());
    return exit_status(f.kind);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "slotarena: %s\n", e.what());
    return exit_status(ArenaFailureKind::infrastructure);
  }
}
