/*
 * Maps each failure kind to its process exit status; a value that matches no enumerator falls past
 * the switch and gives 3.
 */
#include "arena/base/arena_failure.h"

namespace slotarena {

int exit_status(ArenaFailureKind kind) {
  switch (kind) {
    case ArenaFailureKind::usage:
    case ArenaFailureKind::plan_mismatch: return 2;
    case ArenaFailureKind::run_files:
    case ArenaFailureKind::infrastructure: return 3;
    case ArenaFailureKind::interrupted: return 130;
    case ArenaFailureKind::player_check: return 4;
  }
  return 3;
}

}  // namespace slotarena
