// search: a one-ply search over the slotduel library, the template for a bot
// that looks ahead. Every turn it plays each candidate move on a copy of the
// game, scores the copies, and plays the best; the opponent's moves, read from
// the referee, go through the same GameState, so the copy always matches the
// referee's board.
//
// The score counts live slots first, then vitality, the opponent's twice as
// much as ours, so that hurting it beats healing ourselves. One ply sees no
// plan, so the score also rewards a number in our slot 0 that names a live
// target for dec (dec n hits the opponent's slot 255 - n): the search then
// finds "put zero in slot 0, apply dec to it" again and again, and kills the
// opponent's slot 255. Widen the candidates and the score: that is where a
// real bot starts.
//
//   ../../slotduel match ./search ./random
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "player.h"
#include "slotduel/game_state.h"

namespace {

std::int64_t score(const slotduel::GameState& game, int me) {
  int you = 1 - me;
  std::int64_t value = 1000000 * std::int64_t{game.live_slots(me) - game.live_slots(you)};
  for (int slot = 0; slot < slotduel::slot_count; ++slot)
    value += 2 * game.vitality(me, slot) - 4 * game.vitality(you, slot);
  slotduel::Field field = game.field(me, 0);
  if (field.is_number && field.number < slotduel::slot_count && game.vitality(you, 255 - field.number) > 0)
    value += 1;
  return value;
}

// Every card applied to slot 0, and slot 0 applied to every card.
std::vector<slotduel::Move> candidates() {
  std::vector<slotduel::Move> moves;
  for (int kind = 1; kind <= 2; ++kind)
    for (int card = 0; card < slotduel::card_count; ++card) moves.push_back({kind, card, 0});
  return moves;
}

slotduel::Move best_move(const slotduel::GameState& game, int me) {
  slotduel::Move best{};
  std::int64_t best_score = INT64_MIN;
  for (const slotduel::Move& move : candidates()) {
    slotduel::GameState trial = game;
    trial.apply(move);
    std::int64_t s = score(trial, me);
    if (s > best_score) best = move, best_score = s;
  }
  return best;
}

player::Move protocol_move(const slotduel::Move& m) {
  std::string card(slotduel::card_name(m.card));
  return m.kind == 1 ? player::card_to_slot(card, m.slot) : player::slot_to_card(m.slot, card);
}

}  // namespace

int main(int argc, char** argv) {
  int me = player::player_number(argc, argv);
  slotduel::GameState game;
  auto next = [&] {
    // The referee has judged the game and is gone: nothing more to play.
    if (game.verdict().standing != slotduel::Standing::on) std::exit(0);
    slotduel::Move move = best_move(game, me);
    game.apply(move);
    return protocol_move(move);
  };
  auto seen = [&](const player::Move& m) { game.apply({m.kind, slotduel::card_number(m.card), m.slot}); };
  return player::play(me, next, seen);
}
