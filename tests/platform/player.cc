// A scripted player for the Windows tests: after DELAY_MS milliseconds it
// plays MOVES moves of card I on slot 0, reading each of the opponent's moves
// in turn; then it writes LAST as a line, if given, and reads until its input
// ends, or else exits at once. The referee must relay the opponent's moves as
// exactly "1\nI\n0\n", bytes unchanged (no carriage return added, none kept
// from a player that wrote one); anything else makes this player answer
// "bad", which loses the match.
//
// Usage: player MOVES [DELAY_MS [LAST]] DIGIT (the referee appends the digit).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool read_line(std::string& line) {
  line.clear();
  for (int c; (c = std::getchar()) != EOF;) {
    line += static_cast<char>(c);
    if (c == '\n') return true;
  }
  return false;
}

bool opponent_moved() {
  std::string a, b, c;
  if (!read_line(a) || !read_line(b) || !read_line(c)) std::exit(0);  // the match is over
  return a == "1\n" && b == "I\n" && c == "0\n";
}

void say(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  if (argc < 3) return 2;
  int moves = std::atoi(argv[1]);
  bool first = std::string(argv[argc - 1]) == "0";
  if (argc > 3) Sleep(static_cast<DWORD>(std::atoi(argv[2])));
  if (!first && !opponent_moved()) say("bad\n");
  for (int i = 0; i < moves; ++i) {
    say("1\nI\n0\n");
    if (!opponent_moved()) say("bad\n");
  }
  if (argc > 4) {
    say((std::string(argv[3]) + "\n").c_str());
    while (std::getchar() != EOF) {
    }
  }
  return 0;
}
