// Putting players into sandboxes: finding bubblewrap, proving before the
// first game that every player's sandbox can be built, and the per-game
// sandbox of one seat. A run that asked for sandboxes never falls back to
// running a player without one.
#pragma once

#include <string>
#include <vector>

#include "arena/plan/plan.h"
#include "arena/sandbox/sandbox.h"

namespace slotarena {

// The absolute path of bwrap; throws an infrastructure ArenaFailure that
// says how to get it when it is missing.
std::string find_bubblewrap();

// Builds each player's sandbox once, running `true` in it; throws an
// infrastructure ArenaFailure with bubblewrap's own words when this machine
// cannot (no user namespaces, say, or a folder the sandbox's user cannot
// read).
void check_sandboxes(const SandboxOptions& options, const std::string& bwrap, const std::vector<Player>& players);

// The host paths no player may see: the run folder and every player's folder
// (each player's own is kept visible to it by paths_to_hide).
std::vector<std::string> private_paths(const std::string& run_dir, const std::vector<Player>& players);

// One seat's sandbox for one game, for a player working in `dir` (the
// arena's own folder when empty): its private /tmp lives, and is removed,
// with this object. Destroy it only once the seat's processes are gone.
class SeatSandbox {
 public:
  SeatSandbox(const SandboxOptions& options, const std::string& bwrap, const std::string& dir,
              const std::vector<std::string>& private_paths);
  ~SeatSandbox();
  SeatSandbox(const SeatSandbox&) = delete;
  SeatSandbox& operator=(const SeatSandbox&) = delete;

  // How to start the shell command `command` inside.
  slotduel::os::ProgramStart program(const std::string& command) const {
    return sandboxed_program(command, options_, layout_);
  }

 private:
  SandboxOptions options_;
  SandboxLayout layout_;
};

}  // namespace slotarena
