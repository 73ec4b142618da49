// random: plays a random valid move every turn: either kind, any of the 15
// cards, any of its 256 slots. Most moves fail when the referee evaluates them
// (a card applied to the wrong kind of value), which is harmless: a move that
// reads correctly is never invalid output. The seed comes first on the command
// line, so that a match can be replayed:
//
//   ../../slotduel match "./random 42" "./random 7"
#include <random>
#include <string>

#include "player.h"

int main(int argc, char** argv) {
  static const char* const cards[] = {"zero", "succ", "dbl",    "get",  "put",  "S",      "K",     "I",
                                      "inc",  "dec",  "attack", "help", "copy", "revive", "zombie"};
  unsigned seed = argc > 2 ? static_cast<unsigned>(std::stoul(argv[1])) : 1;
  std::mt19937 rng(seed);
  auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
  auto next = [&] {
    std::string card = cards[pick(15)];
    int slot = pick(256);
    return pick(2) == 0 ? player::card_to_slot(card, slot) : player::slot_to_card(slot, card);
  };
  return player::play(player::player_number(argc, argv), next, [](const player::Move&) {});
}
