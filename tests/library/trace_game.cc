// Plays a random game through the C++ library and prints it, one line per
// move: the move ("kind card slot"), then the 512 vitalities after it, player
// 0's slots first. The Python test plays the same moves through the C
// interface and compares.
//
//   trace_game SEED MOVES
#include <iostream>
#include <random>
#include <string>

#include "library_support.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::mt19937_64 rng(std::stoull(argv[1]));
  int moves = std::stoi(argv[2]);
  slotduel::GameState game;
  for (int i = 0; i < moves && game.verdict().standing == slotduel::Standing::on; ++i) {
    slotduel::Move move = slotduel::library_testing::random_move(rng);
    game.apply(move);
    std::cout << move.kind << ' ' << move.card << ' ' << move.slot;
    for (int p = 0; p < 2; ++p)
      for (int s = 0; s < slotduel::slot_count; ++s) std::cout << ' ' << game.vitality(p, s);
    std::cout << '\n';
  }
}
