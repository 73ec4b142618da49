// write_replay_page REPLAY.jsonl PAGE.html: the viewer page for one replay.
// write_report_page DATA.json PAGE.html: the report page for page data made by
// hand (see report_page_data), for tests that give the page what the arena
// itself would not.
// One source for both tools: PAGE_FUNCTION names the page it writes.
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

#include "viewer/replay_page.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: " << argv[0] << " INPUT PAGE.html\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.eof() && in.fail()) {
    std::cerr << "cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << slotduel::PAGE_FUNCTION(input);
  out.close();
  if (!out) {
    std::cerr << "cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
