// How a test starts the program under test. SLOTDUEL_TEST_PROGRAM may name a
// program that runs it for us (the Windows build under Wine, the i386 build
// under a qemu-i386 prefix): that runner gets word 0 and the program's words
// as its arguments.
#pragma once

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace slotduel::testing {

struct ProgramCommand {
  std::string path;                // what to execv
  std::vector<std::string> words;  // its whole argument vector
};

inline ProgramCommand program_command(const std::string& word0, const std::vector<std::string>& words) {
  ProgramCommand command{SLOTDUEL_BINARY, {word0}};
  if (const char* runner = std::getenv("SLOTDUEL_TEST_PROGRAM")) {
    command.path = runner;
    command.words.insert(command.words.begin(), runner);
  }
  command.words.insert(command.words.end(), words.begin(), words.end());
  return command;
}

// How long a run may take before it counts as hung: a minute, or
// SLOTDUEL_TEST_DEADLINE seconds for a runner whose every start is slow (the
// Windows i386 build under Wine and qemu-user on a busy machine).
inline std::chrono::seconds program_deadline() {
  const char* text = std::getenv("SLOTDUEL_TEST_DEADLINE");
  const int seconds = text ? std::atoi(text) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 60);
}

}  // namespace slotduel::testing
