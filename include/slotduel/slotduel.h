/* The C interface to slotduel's game engine, for players written in C or in
   other languages (Python through ctypes, for one). It is the C++ GameState
   (slotduel/game_state.h, which tells the rules of turns and copies) behind an
   opaque handle.

   Every function that can fail returns a status: SLOTDUEL_OK (0),
   SLOTDUEL_MOVE_FAILED, or one of the negative codes below;
   slotduel_status_text names each. Players are 0 and 1, slots 0..255, cards
   0..14 in the order of the card table (enum slotduel_card;
   slotduel_card_number finds one by name).

   Text the library hands out is never the caller's to free: a status text is
   a constant, a failure text belongs to its game. Text the caller asks for
   (a printed field) is copied into the caller's buffer.

     slotduel_game* game = slotduel_new();
     if (slotduel_apply(game, SLOTDUEL_SLOT_TO_CARD, SLOTDUEL_CARD_SUCC, 0) == SLOTDUEL_MOVE_FAILED)
       printf("%s\n", slotduel_failure(game));
     slotduel_free(game); */
#ifndef SLOTDUEL_SLOTDUEL_H
#define SLOTDUEL_SLOTDUEL_H

#include <stddef.h>

#include "slotduel/export.h"
#include "slotduel/version.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct slotduel_game slotduel_game;

enum slotduel_status {
  SLOTDUEL_OK = 0,
  SLOTDUEL_MOVE_FAILED = 1,     /* slotduel_apply: played, but its evaluation failed */
  SLOTDUEL_BAD_ARGUMENT = -1,   /* a null handle, or a player, slot, card or kind out of range */
  SLOTDUEL_GAME_DECIDED = -2,   /* slotduel_apply after the game was decided */
  SLOTDUEL_OUT_OF_MEMORY = -3,
  SLOTDUEL_INTERNAL_ERROR = -4
};

enum slotduel_standing {
  SLOTDUEL_ON = 0,               /* the game goes on */
  SLOTDUEL_NO_LIVE_SLOT = 1,     /* won: the loser has no live slot left */
  SLOTDUEL_MORE_LIVE_SLOTS = 2,  /* won: more live slots after turn 100000 */
  SLOTDUEL_DRAW = 3
};

enum slotduel_move_kind {
  SLOTDUEL_CARD_TO_SLOT = 1,  /* a card applied to a slot's field */
  SLOTDUEL_SLOT_TO_CARD = 2   /* a slot's field applied to a card */
};

/* The cards, numbered by their place in the card table. */
enum slotduel_card {
  SLOTDUEL_CARD_ZERO, SLOTDUEL_CARD_SUCC, SLOTDUEL_CARD_DBL, SLOTDUEL_CARD_GET, SLOTDUEL_CARD_PUT,
  SLOTDUEL_CARD_S, SLOTDUEL_CARD_K, SLOTDUEL_CARD_I, SLOTDUEL_CARD_INC, SLOTDUEL_CARD_DEC,
  SLOTDUEL_CARD_ATTACK, SLOTDUEL_CARD_HELP, SLOTDUEL_CARD_COPY, SLOTDUEL_CARD_REVIVE, SLOTDUEL_CARD_ZOMBIE
};

/* A field seen from the top: a number, or a card with the arguments it has
   recorded so far. The whole field is in its printed form
   (slotduel_printed_field). */
typedef struct slotduel_field {
  int is_number;  /* 1 for a number, 0 for a function */
  int number;     /* a number: 0..65535 */
  int card;       /* a function: its card (enum slotduel_card); -1 for a number */
  int arguments;  /* a function: 0..2 recorded arguments */
} slotduel_field;

/* What a status means, in a few words ("bad argument", ...): a constant
   text, never NULL; "unknown status" for a number that is none. */
SLOTDUEL_API const char* slotduel_status_text(int status);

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
   (kind SLOTDUEL_CARD_TO_SLOT or SLOTDUEL_SLOT_TO_CARD). Returns SLOTDUEL_OK,
   SLOTDUEL_MOVE_FAILED (the slot's field was reset; slotduel_failure says
   why), or an error, in which case nothing was played. */
SLOTDUEL_API int slotduel_apply(slotduel_game* game, int kind, int card, int slot);

/* Why the move last played on this game failed, as the referee prints it:
   "Native.Error", "Native.AppLimitExceeded", ...; "" when it did not fail,
   before the first move, and for NULL. The text belongs to the game (a copy
   has its own): it stays valid until the next slotduel_apply on that game or
   slotduel_free. */
SLOTDUEL_API const char* slotduel_failure(const slotduel_game* game);

/* The player on move (0 or 1) and the turn (1..100000), or an error. */
SLOTDUEL_API int slotduel_player_on_move(const slotduel_game* game);
SLOTDUEL_API int slotduel_turn(const slotduel_game* game);

/* Stores the slot's vitality (-1..65535) in *vitality. */
SLOTDUEL_API int slotduel_vitality(const slotduel_game* game, int player, int slot, int* vitality);

/* Stores the field seen from the top in *field. */
SLOTDUEL_API int slotduel_field_of(const slotduel_game* game, int player, int slot, slotduel_field* field);

/* Stores the field's printed form, e.g. "S(K(inc))(get)", cut as in the
   referee's log (as GameState::printed_field), NUL-ended, in text[0..size-1]
   (cut short to fit), and its full length in *length (when not NULL): call
   again with a larger buffer when *length >= size. */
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
