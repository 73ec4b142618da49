// Plays a short game against itself with the installed slotduel library:
// player 0 wears down the other's slot 255 with dec, player 1 idles. Prints
// what the board says, and fails if the rules did not do what they should.
#include <cstdio>

#include "slotduel/game_state.h"

int main() {
  slotduel::GameState game;
  const slotduel::Move put_zero{2, slotduel::card_number("zero"), 0};
  const slotduel::Move dec{1, slotduel::card_number("dec"), 0};
  const slotduel::Move idle{1, slotduel::card_number("I"), 0};
  for (int i = 0; i < 100; ++i) {
    game.apply(i % 2 == 0 ? put_zero : dec);
    game.apply(idle);
  }
  std::printf("turn %d: player 1's slot 255 at %d, slot 0 of player 0 holds %s\n", game.turn(),
              game.vitality(1, 255), game.printed_field(0, 0).c_str());
  return game.vitality(1, 255) == 9950 && game.turn() == 101 ? 0 : 1;
}
