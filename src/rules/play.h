// A turn without any input or output: the moving player's zombie phase, then
// its move, and the record of what happened. The referee's turn, which reads
// and prints, is built on the same two steps; a program that simulates games
// (or checks a replay) calls play_turn.
#pragma once

#include <optional>
#include <vector>

#include "common/failure.h"
#include "rules/game.h"
#include "rules/move.h"

namespace slotduel {

// One zombie slot run in a zombie phase.
struct ZombieRun {
  int slot;
  ValueRef field;                  // the zombie's field before it ran
  std::optional<Failure> failure;  // why its evaluation failed, if it did
};

// What one turn did. The ValueRefs keep the Values alive: an outcome must not
// outlive its game.
struct TurnOutcome {
  int player = 0;
  // The zombie phase, in slot order, and the slots it changed (each zombie
  // slot ends dead with field I).
  std::vector<ZombieRun> zombies;
  std::vector<SlotChange> zombie_changes;
  // The move as read; none when no move could be read (invalid output).
  std::optional<Move> move;
  // With a move: why its evaluation failed. Without: why reading failed.
  std::optional<Failure> failure;
  // The slots the move changed, their new vitality and field.
  std::vector<SlotChange> changes;
};

// Runs p's zombie slots in slot order, each as its own evaluation, and leaves
// each one dead with field I; records them in `outcome`. Throws
// Assert_failure at a vitality below -1, which the rules never make.
void run_zombie_phase(Game& game, int p, TurnOutcome& outcome);

// Evaluates p's valid move as the turn does: a dead acting slot fails, the
// result becomes the slot's field, a failure resets the field to I unless the
// slot is a zombie. Nothing is rolled back. Records it in `outcome`.
void apply_move(Game& game, int p, const Move& move, TurnOutcome& outcome);

// p's whole turn with a move already chosen: the zombie phase, then the move.
// Throws Invalid_argument "index out of bounds" for a move that is not valid,
// before anything is played.
TurnOutcome play_turn(Game& game, int p, const Move& move);

}  // namespace slotduel
