/* The C interface to slotduel's game engine, for players written in other
   languages (Python through ctypes, for one). It is the C++ GameState
   (slotduel/game_state.h, which tells the rules of turns and copies) behind an
   opaque handle.

   Every function that can fail returns a status: SLOTDUEL_OK (0) or one of
   the negative codes below. Players are 0 and 1, slots 0..255, cards 0..14 in
   the order of the card table (slotduel_card_number finds one by name). */
#ifndef SLOTDUEL_SLOTDUEL_H
#define SLOTDUEL_SLOTDUEL_H

#include <stddef.h>

#include "slotduel/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct slotduel_game slotduel_game;

enum {
  SLOTDUEL_OK = 0,
  SLOTDUEL_MOVE_FAILED = 1,     /* slotduel_apply: played, but its evaluation failed */
  SLOTDUEL_BAD_ARGUMENT = -1,   /* a null handle, or a player, slot, card or kind out of range */
  SLOTDUEL_GAME_DECIDED = -2,   /* slotduel_apply after the game was decided */
  SLOTDUEL_OUT_OF_MEMORY = -3,
  SLOTDUEL_INTERNAL_ERROR = -4
};

enum {
  SLOTDUEL_ON = 0,               /* the game goes on */
  SLOTDUEL_NO_LIVE_SLOT = 1,     /* won: the loser has no live slot left */
  SLOTDUEL_MORE_LIVE_SLOTS = 2,  /* won: more live slots after turn 100000 */
  SLOTDUEL_DRAW = 3
};

/* A new game at the start of a match (turn 1, player 0 on move), or NULL when
   out of memory. */
SLOTDUEL_API slotduel_game* slotduel_new(void);
/* A cheap copy, or NULL. A game and its copies belong to one thread. */
SLOTDUEL_API slotduel_game* slotduel_copy(const slotduel_game* game);
/* Frees a game (NULL is allowed). */
SLOTDUEL_API void slotduel_free(slotduel_game* game);

/* The number of the card with exactly this name, or -1. */
SLOTDUEL_API int slotduel_card_number(const char* name);

/* Plays the turn of the player on move: its zombie phase, then the move
   (kind 1: card applied to slot; kind 2: slot applied to card). Returns
   SLOTDUEL_OK, SLOTDUEL_MOVE_FAILED (the slot's field was reset), or an error,
   in which case nothing was played. */
SLOTDUEL_API int slotduel_apply(slotduel_game* game, int kind, int card, int slot);

/* The player on move (0 or 1) and the turn (1..100000), or an error. */
SLOTDUEL_API int slotduel_player_on_move(const slotduel_game* game);
SLOTDUEL_API int slotduel_turn(const slotduel_game* game);

/* Stores the slot's vitality (-1..65535) in *vitality. */
SLOTDUEL_API int slotduel_vitality(const slotduel_game* game, int player, int slot, int* vitality);

/* Stores the field's printed form, cut as in the referee's log, NUL-ended, in
   text[0..size-1] (cut short to fit), and its full length in *length (when
   not NULL): call again with a larger buffer when *length >= size. */
SLOTDUEL_API int slotduel_printed_field(const slotduel_game* game, int player, int slot, char* text, size_t size,
                                        size_t* length);

/* The judge: stores SLOTDUEL_ON, _NO_LIVE_SLOT, _MORE_LIVE_SLOTS or _DRAW in
   *standing, the winner (-1 if none) in *winner, the live slot counts and the
   turn. Any pointer but game may be NULL. */
SLOTDUEL_API int slotduel_verdict(const slotduel_game* game, int* standing, int* winner, int* live0, int* live1,
                                  int* turn);

#ifdef __cplusplus
}
#endif

#endif
