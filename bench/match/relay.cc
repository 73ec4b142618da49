// relay: the floor for the referee's speed. It starts two player programs
// exactly as slotduel does (/bin/sh -c "cmd 0" and "cmd 1", one pipe each
// way, the referee's ends close-on-exec) and forwards their moves, three lines
// each, for a number of turns: no rules, no judging, no log. A match costs at
// least this much; bench/match/run compares the two.
//
//   relay TURNS PROG1 PROG2
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Player {
  int from = -1, to = -1;  // the program's standard output and input
  char buffer[4096];
  std::size_t start = 0, end = 0;
};

void fail(const char* what) {
  std::perror(what);
  std::exit(2);
}

void start(Player& p, const std::string& command) {
  int out[2], in[2];
  if (pipe2(out, O_CLOEXEC) == -1 || pipe2(in, O_CLOEXEC) == -1) fail("pipe");
  pid_t pid = fork();
  if (pid == -1) fail("fork");
  if (pid == 0) {
    if (dup2(in[0], 0) == -1 || dup2(out[1], 1) == -1) _exit(127);
    execl("/bin/sh", "/bin/sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  p.from = out[0];
  p.to = in[1];
}

// Appends the next three lines of p's output to `move`; false at end of file.
bool read_move(Player& p, std::string& move) {
  for (int lines = 0; lines < 3;) {
    if (p.start == p.end) {
      ssize_t n = read(p.from, p.buffer, sizeof p.buffer);
      if (n <= 0) return false;
      p.start = 0;
      p.end = static_cast<std::size_t>(n);
    }
    const char* feed = static_cast<const char*>(std::memchr(p.buffer + p.start, '\n', p.end - p.start));
    std::size_t stop = feed ? static_cast<std::size_t>(feed - p.buffer) + 1 : p.end;
    move.append(p.buffer + p.start, stop - p.start);
    p.start = stop;
    lines += feed != nullptr;
  }
  return true;
}

void write_move(const Player& p, const std::string& move) {
  for (std::size_t done = 0; done < move.size();) {
    ssize_t n = write(p.to, move.data() + done, move.size() - done);
    if (n <= 0) return;  // the program has gone; its next read tells
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s TURNS PROG1 PROG2\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  long turns = std::atol(argv[1]);
  Player players[2];
  start(players[0], std::string(argv[2]) + " 0");
  start(players[1], std::string(argv[3]) + " 1");
  std::string move;
  for (long k = 1; k <= turns; ++k) {
    for (int p = 0; p < 2; ++p) {
      move.clear();
      if (!read_move(players[p], move)) {
        std::fprintf(stderr, "player %d ended at turn %ld\n", p, k);
        return 1;
      }
      write_move(players[1 - p], move);
    }
  }
  return 0;
}
