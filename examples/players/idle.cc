// idle: the smallest complete player. Every turn it applies the card I to its
// slot 0, which leaves the slot as it was, and it ignores what the opponent
// does. Useful as a punching bag for other players and for timing the referee.
//
// In the folder the examples are built in (build/default/examples/players):
//   ../../slotduel match ./idle "./random 42"
#include "player.h"

int main(int argc, char** argv) {
  return player::play(
      player::player_number(argc, argv), [] { return player::card_to_slot("I", 0); },
      [](const player::Move&) {});
}
