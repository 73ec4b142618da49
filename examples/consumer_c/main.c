/* The C twin of ../consumer: plays a short game against itself with the
   installed slotduel library. Player 0 wears down the other's slot 255 with
   dec, player 1 idles. Prints what the board says, and fails if the rules did
   not do what they should. */
#include <stdio.h>

#include "slotduel/slotduel.h"

int main(void) {
  slotduel_game* game = slotduel_new();
  char field[64];
  int i, vitality = 0, ok;
  if (!game) return 1;
  if (slotduel_version() / 10000 != SLOTDUEL_VERSION_MAJOR) {
    fprintf(stderr, "library version %d, header %d\n", slotduel_version(), SLOTDUEL_VERSION);
    return 1;
  }
  for (i = 0; i < 100; ++i) {
    int status = i % 2 == 0 ? slotduel_apply(game, SLOTDUEL_SLOT_TO_CARD, SLOTDUEL_CARD_ZERO, 0)
                            : slotduel_apply(game, SLOTDUEL_CARD_TO_SLOT, SLOTDUEL_CARD_DEC, 0);
    if (status < 0) {
      fprintf(stderr, "move %d: %s\n", i, slotduel_status_text(status));
      return 1;
    }
    if (status == SLOTDUEL_MOVE_FAILED) printf("move %d failed: %s\n", i, slotduel_failure(game));
    /* The old way to name a move, numbers, still works: kind 1, card I. */
    slotduel_apply(game, 1, slotduel_card_number("I"), 0);
  }
  slotduel_vitality(game, 1, 255, &vitality);
  slotduel_printed_field(game, 0, 0, field, sizeof field, NULL);
  printf("turn %d: player 1's slot 255 at %d, slot 0 of player 0 holds %s\n", slotduel_turn(game), vitality,
         field);
  ok = vitality == 9950 && slotduel_turn(game) == 101;
  slotduel_free(game);
  return ok ? 0 : 1;
}
