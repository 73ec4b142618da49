// slotladder's entry: the command line, and where a command's failure is
// printed and turned into the exit status.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "arena/base/arena_failure.h"
#include "ladder/cli/commands.h"

namespace slotladder {

namespace {

// Registers every command first, then parses, then runs the one that was named. A command's own
// exceptions pass through to main, as the try block covers the parse alone.
int run(int argc, char** argv) {
  CLI::App app{"slotladder: a ladder where bots are submitted and play each other day and night"};
  app.require_subcommand(1);
  std::vector<Command> commands{add_serve_command(app), add_worker_command(app)};
  for (auto& c : add_admin_commands(app)) commands.push_back(std::move(c));
  commands.push_back(add_game_command(app));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // exit prints the help or the error. --help comes here too, with status 0; CLI11's various
    // error codes all become 2.
    int status = app.exit(e);
    return status == 0 ? 0 : 2;
  }
  for (auto& c : commands)
    if (c.app->parsed()) return c.run();
  std::fprintf(stderr, "slotladder: no command given (see slotladder --help)\n");
  return 2;
}

}  // namespace

}  // namespace slotladder

int main(int argc, char** argv) {
  try {
    return slotladder::run(argc, argv);
  } catch (const slotarena::ArenaFailure& f) {
    // Pushes out what the command has already printed, so that it comes before the error when both
    // streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "slotladder: %s\n", f.text.c_str());
    return slotarena::exit_status(f.kind);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "slotladder: %s\n", e.what());
    return 1;
  }
}
