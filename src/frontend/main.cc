/*
 * Copies the arguments into strings for program_entry, whose result becomes the exit status.
 */
#include <string>
#include <vector>

#include "frontend/entry.h"

int main(int argc, char** argv) {
  return slotduel::program_entry(std::vector<std::string>(argv, argv + argc));
}
