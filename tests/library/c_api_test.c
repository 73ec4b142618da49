/* The C interface, compiled as C: the names of cards and move kinds, the
   status texts, the failure text a failed move leaves and who owns it, the
   field seen from the top and printed, and the version. */
#include <stdio.h>
#include <string.h>

#include "slotduel/slotduel.h"

/* Each test function makes its own games, runs its checks through CHECK and frees what it made, so
   the tests share nothing but this counter. CHECK reports a false condition on stderr and lets the
   run go on. main calls the tests one after another and turns the counter into the exit status. */
static int failures = 0;

/* The do-while wrapper makes the macro a single statement, so it can be the unbraced body of a for
   loop. The condition is evaluated once, which lets calls that play a move stand inside it. */
#define CHECK(condition)                                              \
  do {                                                                \
    if (!(condition)) {                                               \
      fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                     \
    }                                                                 \
  } while (0)

static void cards_are_named_as_in_the_card_table(void) {
  static const struct {
    const char* name;
    int card;
  } cards[] = {
      {"zero", SLOTDUEL_CARD_ZERO}, {"succ", SLOTDUEL_CARD_SUCC},     {"dbl", SLOTDUEL_CARD_DBL},
      {"get", SLOTDUEL_CARD_GET},   {"put", SLOTDUEL_CARD_PUT},       {"S", SLOTDUEL_CARD_S},
      {"K", SLOTDUEL_CARD_K},       {"I", SLOTDUEL_CARD_I},           {"inc", SLOTDUEL_CARD_INC},
      {"dec", SLOTDUEL_CARD_DEC},   {"attack", SLOTDUEL_CARD_ATTACK}, {"help", SLOTDUEL_CARD_HELP},
      {"copy", SLOTDUEL_CARD_COPY}, {"revive", SLOTDUEL_CARD_REVIVE}, {"zombie", SLOTDUEL_CARD_ZOMBIE},
  };
  size_t i;
  for (i = 0; i < sizeof cards / sizeof cards[0]; ++i)
    CHECK(slotduel_card_number(cards[i].name) == cards[i].card);
}

static void every_status_has_its_own_text(void) {
  static const int statuses[] = {SLOTDUEL_OK,           SLOTDUEL_MOVE_FAILED,   SLOTDUEL_BAD_ARGUMENT,
                                 SLOTDUEL_GAME_DECIDED, SLOTDUEL_OUT_OF_MEMORY, SLOTDUEL_INTERNAL_ERROR};
  const size_t n = sizeof statuses / sizeof statuses[0];
  size_t i, j;
  for (i = 0; i < n; ++i) {
    const char* text = slotduel_status_text(statuses[i]);
    CHECK(text != NULL && text[0] != '\0');
    /* 99 is the number of no status, so it yields the fallback text. A listed status that had no
       text of its own would match it here. */
    CHECK(strcmp(text, slotduel_status_text(99)) != 0);
    /* Comparing only with earlier entries takes each pair once: six statuses make 15 comparisons. */
    for (j = 0; j < i; ++j) CHECK(strcmp(text, slotduel_status_text(statuses[j])) != 0);
  }
  CHECK(strcmp(slotduel_status_text(SLOTDUEL_BAD_ARGUMENT), "bad argument") == 0);
  CHECK(strcmp(slotduel_status_text(99), "unknown status") == 0);
}

static void a_failed_move_says_why_and_the_game_keeps_the_text(void) {
  slotduel_game* game = slotduel_new();
  slotduel_game* copy;
  CHECK(strcmp(slotduel_failure(game), "") == 0);
  CHECK(slotduel_apply(game, SLOTDUEL_SLOT_TO_CARD, SLOTDUEL_CARD_ZERO, 0) == SLOTDUEL_OK); /* I(zero): 0 */
  /* Players alternate, so this is player 1's move. It uses up the turn so that player 0 can next
     touch the slot now holding 0. */
  CHECK(slotduel_apply(game, SLOTDUEL_CARD_TO_SLOT, SLOTDUEL_CARD_I, 0) == SLOTDUEL_OK);
  CHECK(slotduel_apply(game, SLOTDUEL_SLOT_TO_CARD, SLOTDUEL_CARD_SUCC, 0) ==
        SLOTDUEL_MOVE_FAILED); /* 0 is no function */
  CHECK(strcmp(slotduel_failure(game), "Native.Error") == 0);
  copy = slotduel_copy(game);
  /* The failure text travels with the copy, although the copy itself has played no move. */
  CHECK(strcmp(slotduel_failure(copy), "Native.Error") == 0);
  /* An error plays nothing and keeps the text; the next move played clears it. */
  CHECK(slotduel_apply(copy, 3, SLOTDUEL_CARD_I, 0) == SLOTDUEL_BAD_ARGUMENT);
  CHECK(strcmp(slotduel_failure(copy), "Native.Error") == 0);
  /* The failed move used up player 0's turn and the bad argument used none, so player 1 plays
     here. */
  CHECK(slotduel_apply(copy, SLOTDUEL_CARD_TO_SLOT, SLOTDUEL_CARD_I, 0) == SLOTDUEL_OK);
  CHECK(strcmp(slotduel_failure(copy), "") == 0);
  /* Clearing the copy's text leaves the original's in place, so the two games don't share it. */
  CHECK(strcmp(slotduel_failure(game), "Native.Error") == 0);
  CHECK(strcmp(slotduel_failure(NULL), "") == 0);
  /* Only the games are freed. The failure texts belong to them and must not be freed or used
     afterwards. */
  slotduel_free(copy);
  slotduel_free(game);
}

static void a_field_is_seen_from_the_top_and_printed(void) {
  slotduel_game* game = slotduel_new();
  slotduel_field field;
  char text[8];
  size_t length = 0;
  CHECK(slotduel_apply(game, SLOTDUEL_CARD_TO_SLOT, SLOTDUEL_CARD_K, 5) == SLOTDUEL_OK); /* K(I) */
  CHECK(slotduel_field_of(game, 0, 5, &field) == SLOTDUEL_OK);
  /* The top of K(I) is the card K, holding one argument so far. */
  CHECK(!field.is_number && field.card == SLOTDUEL_CARD_K && field.arguments == 1);
  CHECK(slotduel_printed_field(game, 0, 5, text, sizeof text, &length) == SLOTDUEL_OK);
  /* The length leaves out the terminating null: four characters, five bytes of the buffer. */
  CHECK(strcmp(text, "K(I)") == 0 && length == 4);
  /* Player 1 is on move now, so I(zero) puts the number 0 into player 1's slot 7. */
  CHECK(slotduel_apply(game, SLOTDUEL_SLOT_TO_CARD, SLOTDUEL_CARD_ZERO, 7) == SLOTDUEL_OK);
  CHECK(slotduel_field_of(game, 1, 7, &field) == SLOTDUEL_OK);
  /* A number has no card on top, which the field shows as -1, since 0 would be mistaken for the
     card zero. */
  CHECK(field.is_number && field.number == 0 && field.card == -1);
  CHECK(slotduel_field_of(game, 2, 0, &field) == SLOTDUEL_BAD_ARGUMENT);
  /* Slots run from 0 to 255, so 256 is the first one refused. */
  CHECK(slotduel_field_of(game, 0, 256, &field) == SLOTDUEL_BAD_ARGUMENT);
  CHECK(slotduel_field_of(game, 0, 0, NULL) == SLOTDUEL_BAD_ARGUMENT);
  slotduel_free(game);
}

static void the_library_is_the_version_of_its_header(void) {
  CHECK(slotduel_version() == SLOTDUEL_VERSION);
  CHECK(SLOTDUEL_VERSION / 10000 == SLOTDUEL_VERSION_MAJOR);
}

int main(void) {
  cards_are_named_as_in_the_card_table();
  every_status_has_its_own_text();
  a_failed_move_says_why_and_the_game_keeps_the_text();
  a_field_is_seen_from_the_top_and_printed();
  the_library_is_the_version_of_its_header();
  if (failures) fprintf(stderr, "%d checks failed\n", failures);
  /* The count itself would be a poor exit status: where only its low 8 bits are kept, 256 failures
     would read as success. */
  return failures ? 1 : 0;
}
