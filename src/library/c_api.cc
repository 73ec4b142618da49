/*
 * Wraps the C++ game state in a C interface. A caller makes a handle with slotduel_new or
 * slotduel_copy, passes it to the other calls and ends it with slotduel_free. Moves go through
 * slotduel_apply, which changes the state and keeps the move's failure text in the handle; the
 * queries only read. Calls that take a player and slot run inside guarded, so an exception from
 * the state comes back as a status code, and results go out through pointers.
 */
#include "slotduel/slotduel.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "slotduel/game_state.h"

// The casts in slotduel_verdict and the plain ints given to apply rely on these equal values; a
// renumbering on either side stops the build.
static_assert(static_cast<int>(slotduel::Standing::on) == SLOTDUEL_ON &&
              static_cast<int>(slotduel::Standing::no_live_slot) == SLOTDUEL_NO_LIVE_SLOT &&
              static_cast<int>(slotduel::Standing::more_live_slots) == SLOTDUEL_MORE_LIVE_SLOTS &&
              static_cast<int>(slotduel::Standing::draw) == SLOTDUEL_DRAW);
// The C names are the C++ ones (different enum types: compared as numbers).
static_assert(int{slotduel::move_kind::card_to_slot} == SLOTDUEL_CARD_TO_SLOT &&
              int{slotduel::move_kind::slot_to_card} == SLOTDUEL_SLOT_TO_CARD);
// The count check also pins zombie as the highest card number, so a card added after it must be
// added to the C header too.
static_assert(int{slotduel::card::zero} == SLOTDUEL_CARD_ZERO && int{slotduel::card::I} == SLOTDUEL_CARD_I &&
              int{slotduel::card::zombie} == SLOTDUEL_CARD_ZOMBIE && slotduel::card_count == SLOTDUEL_CARD_ZOMBIE + 1);

struct slotduel_game {
  slotduel::GameState state;
  // Owned by the handle, so the pointer from slotduel_failure holds only until the next move is
  // applied or the handle is freed.
  std::string failure;  // of the move last played; handed out as C text
};

namespace {

// No exception crosses into C: each becomes its status.
template <class Body>
int guarded(Body body) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return SLOTDUEL_OUT_OF_MEMORY;
  } catch (const std::logic_error&) {
    // A value out of range (invalid_argument, out_of_range); a decided game
    // is told apart before the call.
    return SLOTDUEL_BAD_ARGUMENT;
  } catch (...) {
    return SLOTDUEL_INTERNAL_ERROR;
  }
}

}  // namespace

extern "C" {

int slotduel_version(void) { return SLOTDUEL_VERSION; }

const char* slotduel_status_text(int status) {
  switch (status) {
    case SLOTDUEL_OK: return "ok";
    case SLOTDUEL_MOVE_FAILED: return "move failed";
    case SLOTDUEL_BAD_ARGUMENT: return "bad argument";
    case SLOTDUEL_GAME_DECIDED: return "game decided";
    case SLOTDUEL_OUT_OF_MEMORY: return "out of memory";
    case SLOTDUEL_INTERNAL_ERROR: return "internal error";
    default: return "unknown status";
  }
}

slotduel_game* slotduel_new(void) { return new (std::nothrow) slotduel_game{}; }

slotduel_game* slotduel_copy(const slotduel_game* game) {
  if (!game) return nullptr;
  // Copying the state or the failure text can throw after the handle itself is allocated, which a
  // nothrow new would not catch.
  try {
    return new slotduel_game{*game};
  } catch (...) {
    return nullptr;
  }
}

void slotduel_free(slotduel_game* game) { delete game; }

int slotduel_card_number(const char* name) { return name ? slotduel::card_number(name) : -1; }

int slotduel_apply(slotduel_game* game, int kind, int card, int slot) {
  if (!game) return SLOTDUEL_BAD_ARGUMENT;
  // Tested outside guarded, where a logic_error could only be reported as a bad argument.
  if (game->state.verdict().standing != slotduel::Standing::on) return SLOTDUEL_GAME_DECIDED;
  return guarded([&] {
    slotduel::MoveResult result = game->state.apply({kind, card, slot});
    // Reached only when apply returns: if it throws, the text of the earlier move stays.
    game->failure = std::move(result.failure);
    return result.failed ? SLOTDUEL_MOVE_FAILED : SLOTDUEL_OK;
  });
}

const char* slotduel_failure(const slotduel_game* game) { return game ? game->failure.c_str() : ""; }

int slotduel_player_on_move(const slotduel_game* game) {
  return game ? game->state.player_on_move() : SLOTDUEL_BAD_ARGUMENT;
}

int slotduel_turn(const slotduel_game* game) { return game ? game->state.turn() : SLOTDUEL_BAD_ARGUMENT; }

int slotduel_vitality(const slotduel_game* game, int player, int slot, int* vitality) {
  if (!game || !vitality) return SLOTDUEL_BAD_ARGUMENT;
  return guarded([&] {
    *vitality = game->state.vitality(player, slot);
    return SLOTDUEL_OK;
  });
}

int slotduel_field_of(const slotduel_game* game, int player, int slot, slotduel_field* field) {
  if (!game || !field) return SLOTDUEL_BAD_ARGUMENT;
  return guarded([&] {
    // Read into a local first, so the caller's struct is untouched when the player or slot is
    // refused.
    slotduel::Field f = game->state.field(player, slot);
    *field = {f.is_number ? 1 : 0, f.number, f.card, f.arguments};
    return SLOTDUEL_OK;
  });
}

int slotduel_printed_field(const slotduel_game* game, int player, int slot, char* text, size_t size,
                           size_t* length) {
  if (!game || (!text && size > 0)) return SLOTDUEL_BAD_ARGUMENT;
  return guarded([&] {
    std::string form = game->state.printed_field(player, slot);
    // The full length without the terminator, even when the text is cut. A call with size 0 and
    // null text therefore measures the form, and length + 1 bytes then hold it.
    if (length) *length = form.size();
    if (size > 0) {
      // One byte is kept for the terminator: a form of 5 characters fits whole in size 6, while
      // size 5 copies 4. A cut text still returns SLOTDUEL_OK, so the caller compares length with
      // size.
      std::size_t n = form.size() < size ? form.size() : size - 1;
      std::memcpy(text, form.data(), n);
      text[n] = '\0';
    }
    return SLOTDUEL_OK;
  });
}

int slotduel_verdict(const slotduel_game* game, int* standing, int* winner, int* live0, int* live1, int* turn) {
  if (!game) return SLOTDUEL_BAD_ARGUMENT;
  slotduel::Verdict v = game->state.verdict();
  // Each out pointer may be null, for callers that want only some of the values.
  if (standing) *standing = static_cast<int>(v.standing);
  if (winner) *winner = v.winner;
  if (live0) *live0 = v.live[0];
  if (live1) *live1 = v.live[1];
  if (turn) *turn = v.turn;
  return SLOTDUEL_OK;
}

}  // extern "C"
