// A player that replays a fixed list of moves: the file named by its first
// word holds them in the protocol's form, three lines each. Once they run out
// it exits, or with "idle" as its second word it plays a harmless move (I
// applied to its slot 0) every turn from then on.
#include <fstream>
#include <string>

#include "player.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::ifstream moves(argv[1]);
  bool idle = std::string(argv[2]) == "idle";
  auto next = [&] {
    std::string kind, first, second;
    if (std::getline(moves, kind) && std::getline(moves, first) && std::getline(moves, second))
      return kind == "1" ? player::card_to_slot(first, std::stoi(second)) : player::slot_to_card(std::stoi(first), second);
    if (!idle) std::exit(0);
    return player::card_to_slot("I", 0);
  };
  return player::play(player::player_number(argc, argv), next, [](const player::Move&) {});
}
