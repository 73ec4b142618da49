// The protocol that every slotduel player program speaks, in one small header.
//
// The referee starts a player program through the shell, with its player
// number appended as the last argument: " 0" for the player who moves first,
// " 1" for the other. From then on the program talks to the referee over its
// standard input and output, one item per line:
//
//   - it writes each of its own moves to standard output as three lines:
//       1, a card name, a slot number   (apply a card to one of its slots)
//       2, a slot number, a card name   (apply one of its slots to a card)
//     and flushes them: only what has reached the pipe counts;
//   - it reads each move of its opponent from standard input in the same form
//     (the slot number then names one of the opponent's slots).
//
// Player 0 writes a move, then reads the opponent's answer, and so on; player 1
// reads first. The referee never sends anything else: no board, no result.
// When the match is over the referee exits, the program's input ends, and the
// program should exit too. Its standard error is shared with the referee's log.
//
// Invalid output loses at once: a line that is not a move, a line of 4096 bytes
// or more, the end of the output, or more than 60 seconds of waiting for one
// move.
#pragma once

#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

namespace player {

struct Move {
  int kind = 1;  // 1: apply the card to the slot; 2: apply the slot to the card
  std::string card;
  int slot = 0;
};

inline Move card_to_slot(std::string card, int slot) { return {1, std::move(card), slot}; }
inline Move slot_to_card(int slot, std::string card) { return {2, std::move(card), slot}; }

// Writes one move and flushes it, so that the referee sees it now.
inline void write_move(const Move& m) {
  if (m.kind == 1)
    std::cout << "1\n" << m.card << '\n' << m.slot << '\n';
  else
    std::cout << "2\n" << m.slot << '\n' << m.card << '\n';
  std::cout.flush();
}

// The opponent's next move, or nothing once the input has ended (the match is
// over).
inline std::optional<Move> read_move() {
  std::string kind, first, second;
  if (!std::getline(std::cin, kind) || !std::getline(std::cin, first) || !std::getline(std::cin, second))
    return std::nullopt;
  if (kind == "1") return card_to_slot(first, std::atoi(second.c_str()));
  return slot_to_card(std::atoi(first.c_str()), second);
}

// The player number: the last word of the command line.
inline int player_number(int argc, char** argv) {
  return argc > 1 && std::string(argv[argc - 1]) == "1" ? 1 : 0;
}

// Plays a whole match in the protocol's order: `next()` gives this player's
// next move, `seen(move)` is told each move of the opponent. Returns the
// program's exit status (0) once the input ends.
template <class Next, class Seen>
int play(int me, Next&& next, Seen&& seen) {
  // Plain, unsynchronised streams: a match is 100000 moves each way.
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  if (me == 1) {
    std::optional<Move> first = read_move();
    if (!first) return 0;
    seen(*first);
  }
  for (;;) {
    write_move(next());
    std::optional<Move> answer = read_move();
    if (!answer) return 0;
    seen(*answer);
  }
}

}  // namespace player
