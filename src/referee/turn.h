// One player's turn, the same at the console and in a match: the slot
// listing, the zombie phase, reading and echoing a move, evaluating it, and
// repairing a failed action. All text goes to the log stream through efprintf.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "channel/out_stream.h"
#include "rules/board.h"
#include "rules/value.h"

namespace slotduel {

// Gives the next input line, or fails.
using LineReader = std::function<std::string()>;

// The text of a turn in which no move could be read.
inline constexpr std::string_view no_move = "0\n";

// Evaluates f applied to x for player p with a fresh budget of 1000
// applications; throws the typed failure when the evaluation fails.
ValueRef do_app(int p, bool zombie, Value* f, Value* x);

// Runs p's zombie slots, in slot order, and leaves each one dead.
void apply_zombies(int p, OutStream& log);

struct CardRead {
  std::string name;
  Value* card;
};
CardRead read_card(const LineReader& read, OutStream& log);

struct SlotRead {
  int number;
  Slot* slot;
};
SlotRead read_slot(int p, const LineReader& read, OutStream& log);

// Plays p's turn; returns the move text, or no_move when no move was read.
std::string turn(int p, const LineReader& read, OutStream& log);

}  // namespace slotduel
