// A player as cheap as a player can be, for timing the referee: one fixed
// harmless move per turn, written and read with plain system calls. With a
// move count as its first argument it stops after that many moves, so that a
// match can be ended at a chosen turn.
//
//   bench_player [MOVES]
#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
  long moves = argc > 2 ? std::atol(argv[1]) : -1;
  bool first = argc > 1 && argv[argc - 1][0] == '0';
  static const char move[] = "1\nI\n0\n";
  char buffer[4096];
  int pending_lines = first ? 0 : 3;  // player 1 reads the opponent's move first
  for (;;) {
    while (pending_lines > 0) {
      ssize_t n = read(0, buffer, sizeof buffer);
      if (n <= 0) return 0;
      for (ssize_t i = 0; i < n; ++i) pending_lines -= buffer[i] == '\n';
    }
    if (moves-- == 0) return 0;
    if (write(1, move, sizeof move - 1) != sizeof move - 1) return 0;
    pending_lines += 3;
  }
}
