// One leased match played on this machine: two games with seats swapped and
// one seed (a validation match: the version's check game against itself),
// each by the arena's own game process in the arena's sandbox, in a run
// folder of the match's own that is removed afterwards. What the arena
// records is what the ladder keeps: each game's results.jsonl object and
// its replay lines, compressed.
//
// A loss by the rules (a crash, a time-out, a program that does not start)
// is a played game. A failure of this machine (a game process that left no
// record, a sandbox that cannot be built) makes the match a worker failure,
// which the server re-queues and never rates.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "arena/sandbox/sandbox.h"
#include "ladder/worker/lease.h"

namespace slotladder {

struct MatchSetup {
  std::string game_program;  // answers `PROGRAM __game JOB`
  slotarena::SandboxOptions sandbox;
  std::string bwrap;  // when sandboxed
  std::int64_t stderr_cap = 1 << 20;
};

// The end of a validation version's standard error that a result carries.
inline constexpr std::size_t kStderrTailBytes = 64 * 1024;

// Plays `lease`, whose versions' files are in `folders` (one per entry of
// lease.versions). `keep_playing` is asked about every quarter second while
// games run; when it says no (the lease is lost, or the worker gives its
// matches up) the game is ended and the match abandoned: the report is then
// a worker failure that need not be sent.
MatchReport play_match(const Lease& lease, const std::vector<std::string>& folders, const MatchSetup& setup,
                       const std::function<bool()>& keep_playing);

}  // namespace slotladder
