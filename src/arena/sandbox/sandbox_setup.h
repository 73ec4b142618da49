// Putting players into sandboxes: finding bubblewrap, proving before the
// first game that every player's sandbox can be built, and the per-game
// sandbox of one seat. A run that asked for sandboxes never falls back to
// running a player without one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arena/host/control_groups.h"
#include "arena/plan/plan.h"
#include "arena/sandbox/sandbox.h"

namespace slotarena {

// The absolute path of bwrap; throws an infrastructure ArenaFailure that
// says how to get it when it is missing.
std::string find_bubblewrap();

// Builds each player's sandbox once, running `true` in it; throws an
// infrastructure ArenaFailure with bubblewrap's own words when this machine
// cannot (no user namespaces, say, or a folder the sandbox's user cannot
// read). Returns the warnings for the run: that the sandboxes have no
// control group, and why, said once here rather than by every game; what
// could not be cleaned up.
std::vector<std::string> check_sandboxes(const SandboxOptions& options, const std::string& bwrap,
                                         const std::vector<Player>& players);

// The host paths no player may see, resolved: the run folder and every
// player's folder (each player's own is kept visible to it by
// paths_to_cover). Throws a usage ArenaFailure when the run folder is a
// player's own folder.
std::vector<std::string> private_paths(const std::string& run_dir, const std::vector<Player>& players);

// The shell command text that runs the player command `command` (as the
// referee receives it, which appends the player number) in a sandbox built
// as a game's, for playing a game again by hand: bwrap with a memory file
// system as its /tmp, started through util-linux's setpriv (as nobody, when
// run by root) and prlimit, and env -i with the player's environment; the
// variables of `options.passed_environment` are taken from the environment
// of the shell that runs it.
std::string sandboxed_command_text(const SandboxOptions& options, const std::string& bwrap, const std::string& dir,
                                   const std::vector<std::string>& private_paths, const std::string& command);

// One seat's sandbox for one game, for a player working in `dir` (the
// arena's own folder when empty), in a control group of its own named
// `group_name` (unique among the sandboxes alive at once) where this process
// can make one. Call clean_up only once the seat's processes are gone.
class SeatSandbox {
 public:
  SeatSandbox(const SandboxOptions& options, const std::string& bwrap, const std::string& dir,
              const std::vector<std::string>& private_paths, const std::string& group_name);
  SeatSandbox(const SeatSandbox&) = delete;
  SeatSandbox& operator=(const SeatSandbox&) = delete;

  // How to start the shell command `command` inside.
  slotduel::os::ProgramStart program(const std::string& command) const {
    return sandboxed_program(command, options_, layout_);
  }

  // Why the sandbox has no control group; empty when it has one.
  const std::string& without_group() const { return without_group_; }
  // Whether the kernel killed one of its processes for want of memory (its
  // group's counter; false without a group).
  bool memory_killed() const { return group_ && group_->memory_killed(); }
  // The most memory the sandbox held at once; 0 without a group.
  std::uint64_t memory_peak() const { return group_ ? group_->memory_peak() : 0; }
  // Removes the control group, killing what is left in it; returns a warning
  // for what could not be removed.
  std::vector<std::string> clean_up() { return group_ ? group_->remove() : std::vector<std::string>{}; }

 private:
  SandboxOptions options_;
  SandboxLayout layout_;
  std::unique_ptr<host::ControlGroup> group_;
  std::string without_group_;
};

}  // namespace slotarena
