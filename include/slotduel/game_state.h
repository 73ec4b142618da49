// GameState: a whole game of slotduel, played with the referee's own engine,
// for programs that look ahead: try moves on copies, keep the best.
//
//   slotduel::GameState game;                 // turn 1, player 0 on move
//   slotduel::GameState trial = game;         // cheap: see "Copies" below
//   trial.apply({1, slotduel::card_number("dec"), 0});
//   if (trial.vitality(1, 255) < game.vitality(1, 255)) ...
//
// Turns. The players move in turn: player 0, then player 1, is one turn; a
// match has at most 100000 turns. apply() plays the turn of the player on
// move exactly as the referee does: first that player's zombie phase (each of
// its zombie slots, in slot order, is applied to I with the effects of inc,
// dec, attack and help reversed, and left dead with field I), then the move.
// A move whose evaluation fails (a dead acting slot, a card applied to the
// wrong kind of value, more than 1000 applications) keeps whatever it had
// changed on the board; its slot's field is reset to I, unless the slot has
// become a zombie. Then the game is judged as the referee judges it. Feed the
// opponent's moves, as read from the referee, through the same apply().
//
// Copies. Fields are immutable values shared by reference, so a copy shares
// them with the original and costs about one reference per slot, not a copy
// of every value. The reference counts are not atomic: a state and every copy
// made from it, directly or through other copies, must be used by one thread
// at a time. States made by the default constructor are independent of each
// other and may be used in different threads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "slotduel/export.h"
#include "slotduel/move.h"
#include "slotduel/version.h"

namespace slotduel {

// A field, seen from the top: a number, or a card with the arguments it has
// recorded so far (the identity card I with none is the field of every new
// slot). The full field is in its printed form.
struct Field {
  bool is_number;
  int number;     // a number: 0..65535
  int card;       // a function: the number of its card; -1 for a number
  int arguments;  // a function: 0..2 recorded arguments
};

enum class Standing {
  on,               // the game goes on
  no_live_slot,     // won: the loser has no live slot left after a move
  more_live_slots,  // won: more live slots after turn 100000
  draw,             // no live slot on either side, or equal counts after turn 100000
};

// What the judge says.
struct Verdict {
  Standing standing;
  int winner;   // 0 or 1; -1 for a draw or a game that goes on
  int live[2];  // each player's live slots (vitality above 0)
  int turn;     // the turn of the deciding move; the current turn while on
};

// What a move did.
struct MoveResult {
  bool failed;          // its evaluation failed (the field was reset as above)
  std::string failure;  // why, as the referee prints it: "Native.Error", ...
};

class SLOTDUEL_API GameState {
 public:
  // The start of a match: every slot at vitality 10000 with field I, turn 1,
  // player 0 on move.
  GameState();
  GameState(const GameState& other);
  GameState& operator=(const GameState& other);
  GameState(GameState&& other) noexcept;
  GameState& operator=(GameState&& other) noexcept;
  ~GameState();

  // Plays the turn of the player on move (zombie phase, then `move`), judges,
  // and passes the move to the other player. Throws std::invalid_argument for
  // a move whose kind, card or slot is out of range and std::logic_error once
  // the game is decided; in both cases nothing is played.
  MoveResult apply(const Move& move);

  int player_on_move() const;  // 0 or 1
  int turn() const;            // 1..100000; stays at the deciding turn once decided

  // Slot `slot` (0..255) of player `player` (0 or 1); std::out_of_range for
  // others.
  int vitality(int player, int slot) const;  // -1 zombie, 0 dead, 1..65535 alive
  Field field(int player, int slot) const;
  // The field's printed form, e.g. "S(K(inc))(get)", as the referee's log
  // prints it: a form longer than 1048576 bytes is cut there and "..." added.
  std::string printed_field(int player, int slot) const;

  int live_slots(int player) const;
  Verdict verdict() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace slotduel
