// write_replay_page REPLAY.jsonl PAGE.html: the viewer page for one replay.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "viewer/replay_page.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: write_replay_page REPLAY.jsonl PAGE.html\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string replay((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open sets failbit without eofbit, so the tool stops here, before opening the output
  // would truncate an existing page.
  if (!in.eof() && in.fail()) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << slotduel::replay_page(replay);
  // Closing flushes the buffer, so the check below also sees a write that fails only then.
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
