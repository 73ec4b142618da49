/*
 * Plays one turn: lists the slots, runs the zombie phase, reads a move line by line and applies
 * it, logging each stage. Failures in reading or applying the move end up in the outcome, while a
 * failure thrown by the zombie phase goes on to the caller. The observer is called before the read
 * and after the result is settled.
 */
#include "referee/turn.h"

#include "common/failure.h"
#include "referee/number_line.h"
#include "rules/cards.h"
#include "rules/printed.h"

namespace slotduel {
namespace {

void list_slots(const Game& game, int p, const Log& log, bool print_fields) {
  efprintf(log, "*** player %d's turn, with slots:\n", p);
  for (int i = 0; i < slot_count; ++i) {
    const Slot& s = game.board[static_cast<std::size_t>(p)][static_cast<std::size_t>(i)];
    // With fields hidden, vitality alone decides: a slot at 10000 is left out even if its field is
    // not I.
    if (s.vitality == initial_vitality && (!print_fields || is_identity(s.field.get()))) continue;
    if (print_fields)
      efprintf(log, "%d={%d,%s}\n", i, s.vitality, Printed{s.field.get()});
    else
      efprintf(log, "%d={%d,%s}\n", i, s.vitality, "_");
  }
  efprintf(log, "(slots {%d,%s} are omitted)\n", initial_vitality, print_fields ? "I" : "_");
}

void report(const Log& log, const Failure& f) { efprintf(log, "Exception: %s\n", failure_text(f)); }

void report_zombies(const TurnOutcome& outcome, const Log& log, bool print_fields) {
  for (const ZombieRun& run : outcome.zombies) {
    if (print_fields)
      efprintf(log, "applying zombie slot %d={%d,%s} to I\n", run.slot, -1, Printed{run.field.get()});
    else
      efprintf(log, "applying zombie slot %d={%d,%s} to I\n", run.slot, -1, "_");
    if (run.failure) report(log, *run.failure);
  }
}

}  // namespace

int read_card(const LineReader& read, const Log& log, ReadBudget& budget) {
  efprintf(log, "card name?\n");
  return find_card(read(budget));
}

int read_slot(const LineReader& read, const Log& log, ReadBudget& budget) {
  efprintf(log, "slot no?\n");
  std::int64_t number = number_line(read(budget));
  // The range is tested on the 64-bit number, before narrowing: 4294967296 would otherwise turn
  // into slot 0.
  if (number < 0 || number >= slot_count) throw invalid_argument("index out of bounds");
  return static_cast<int>(number);
}

Move read_move(int p, const LineReader& read, const Log& log, ReadBudget& budget) {
  std::int64_t kind = number_line(read(budget));
  if (kind != 1 && kind != 2) throw failure("please specify 1 or 2");
  Move move{static_cast<int>(kind), 0, 0};
  // Kind 1 sends the card line before the slot line, kind 2 the slot line first. Reading them in
  // the wrong order would parse a card name as a number.
  if (kind == 1) {
    move.card = read_card(read, log, budget);
    move.slot = read_slot(read, log, budget);
    efprintf(log, "player %d applied card %s to slot %d\n", p, card_specs[static_cast<std::size_t>(move.card)].name,
             move.slot);
  } else {
    move.slot = read_slot(read, log, budget);
    move.card = read_card(read, log, budget);
    efprintf(log, "player %d applied slot %d to card %s\n", p, move.slot,
             card_specs[static_cast<std::size_t>(move.card)].name);
  }
  return move;
}

TurnOutcome turn(Game& game, int p, int k, const LineReader& read, const Log& log, const Settings& settings,
                 MatchObserver& observer) {
  // Under silent the whole walk over the slots is skipped, not just its output.
  if (!log.silent) list_slots(game, p, log, settings.print_fields);
  TurnOutcome outcome;
  outcome.player = p;
  try {
    run_zombie_phase(game, p, outcome);
  } catch (...) {
    // The zombies before the broken slot ran, and are told of before the
    // failure goes on.
    report_zombies(outcome, log, settings.print_fields);
    throw;
  }
  report_zombies(outcome, log, settings.print_fields);
  efprintf(log, "(1) apply card to slot, or (2) apply slot to card?\n");
  observer.before_move(k, p);
  // One budget serves the kind, card and slot lines together, so time spent waiting on one is gone
  // for the next.
  ReadBudget budget{settings.turn_time_limit};
  try {
    Move move = read_move(p, read, log, budget);
    apply_move(game, p, move, outcome);
    // A move that was read but failed in evaluation is still a move: it is reported here, and
    // outcome.move is left alone.
    if (outcome.failure) {
      report(log, *outcome.failure);
      const Slot& acting = game.board[static_cast<std::size_t>(p)][static_cast<std::size_t>(move.slot)];
      if (acting.vitality >= 0) efprintf(log, "slot %d reset to I\n", move.slot);
    }
  } catch (...) {
    // A failed read, or a failed report of a failed move: no move.
    Failure f = current_failure();
    report(log, f);
    // run_match takes an empty move as invalid output, so whatever was recorded before the failure
    // must go.
    outcome.move.reset();
    outcome.failure = std::move(f);
  }
  // Reached with or without a move, but not when the zombie phase throws.
  observer.after_move(k, outcome);
  return outcome;
}

}  // namespace slotduel
