/*
 * Plays a turn in two steps that share the game's change notes. Each step clears the notes,
 * evaluates through the engine, touches the slot it is about to write and takes the changes into
 * the outcome. A failed evaluation is recorded there as a value, so the turn carries on after it.
 */
#include "rules/play.h"

#include <utility>

#include "rules/cards.h"
#include "rules/engine.h"

namespace slotduel {
namespace {

// One evaluation; the failure, if any, as a value. Only running out of memory
// leaves the engine as an exception.
std::optional<Failure> evaluate(Game& game, int p, bool zombie, Value* f, Value* x, ValueRef& result) {
  try {
    result = do_app(game, p, zombie, f, x);
    if (!result) return take_fault(game);
  } catch (...) {
    return current_failure();
  }
  return std::nullopt;
}

}  // namespace

void run_zombie_phase(Game& game, int p, TurnOutcome& outcome) {
  game.forget_changes();
  for (int i = 0; i < slot_count; ++i) {
    Slot& s = game.board[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)];
    if (s.vitality >= 0) continue;
    if (s.vitality != -1) throw assert_failure("src/rules/play.cc", __LINE__, 4);
    // The run takes its own reference, so the field's Value stays alive whatever the evaluation
    // does to the slot.
    ZombieRun run{i, s.field, std::nullopt};
    ValueRef ignored;
    run.failure = evaluate(game, p, true, run.field.get(), game.identity(), ignored);
    game.touch(s);
    s.field = ValueRef::share(game.identity());
    s.vitality = 0;
    outcome.zombies.push_back(std::move(run));
  }
  outcome.zombie_changes = game.take_changes();
}

void apply_move(Game& game, int p, const Move& move, TurnOutcome& outcome) {
  outcome.move = move;
  game.forget_changes();
  Slot& slot = game.board[static_cast<std::size_t>(p)][static_cast<std::size_t>(move.slot)];
  Value* card = game.card(move.card);
  // Both values are taken now, before anything is evaluated.
  ValueRef f = move.kind == 1 ? ValueRef::share(card) : slot.field;
  ValueRef x = move.kind == 1 ? slot.field : ValueRef::share(card);
  ValueRef result;
  if (slot.vitality <= 0)
    outcome.failure = native_error();  // a dead slot cannot act
  else
    outcome.failure = evaluate(game, p, false, f.get(), x.get(), result);
  game.touch(slot);
  // A result is stored even when the move spent the slot's own vitality: paying 10000 of 10000
  // leaves it dead, but with the new field.
  if (result)
    slot.field = std::move(result);
  else if (slot.vitality >= 0)
    slot.field = ValueRef::share(game.identity());
  outcome.changes = game.take_changes();
}

TurnOutcome play_turn(Game& game, int p, const Move& move) {
  if (p < 0 || p > 1 || !is_valid(move)) throw invalid_argument("index out of bounds");
  TurnOutcome outcome;
  outcome.player = p;
  // The move acts on the board the zombies leave, and their changes must be taken before
  // apply_move forgets the notes.
  run_zombie_phase(game, p, outcome);
  apply_move(game, p, move, outcome);
  return outcome;
}

}  // namespace slotduel
