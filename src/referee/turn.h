// One player's turn, the same at the console and in a match: the slot
// listing, the zombie phase, reading and echoing a move, evaluating it, and
// repairing a failed action. The zombie phase and the move are the rules'
// own steps (rules/play.h); the turn adds the reading and every log text.
#pragma once

#include <functional>
#include <string>

#include "channel/log.h"
#include "channel/read_budget.h"
#include "common/settings.h"
#include "referee/observer.h"
#include "rules/game.h"
#include "rules/move.h"
#include "rules/play.h"

namespace slotduel {

// Gives the next input line, or fails; a guarded reader charges its waiting
// to the move's budget.
using LineReader = std::function<std::string(ReadBudget&)>;

// Reads the card line: "card name?", then the card with exactly that name.
int read_card(const LineReader& read, const Log& log, ReadBudget& budget);

// Reads the slot line: "slot no?", then a number line naming one of the 256
// slots.
int read_slot(const LineReader& read, const Log& log, ReadBudget& budget);

// Reads p's move, kind line first, and echoes it. Throws the failure that
// makes it no move.
Move read_move(int p, const LineReader& read, const Log& log, ReadBudget& budget);

// Plays p's turn of turn number k. The observer hears of it just before the
// move is read, and gets the outcome at the end; so does the caller. The
// outcome has no move when none could be read.
TurnOutcome turn(Game& game, int p, int k, const LineReader& read, const Log& log, const Settings& settings,
                 MatchObserver& observer);

}  // namespace slotduel
