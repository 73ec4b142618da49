// A match between two player programs: turns in order, every read move handed
// to the other program, the board judged after every move and at the end. The
// process ends with the verdict's exit status.
#pragma once

#include <functional>
#include <string_view>

#include "referee/turn.h"

namespace slotduel {

inline constexpr int max_turns = 100000;

// Delivers a text to a player program; reports its own failures.
using Writer = std::function<void(std::string_view)>;

// The number of p's slots with vitality above 0.
int life(int p);

// Returns only when the match goes on; otherwise prints the verdict line and
// ends the process with its status.
void judge(bool final, int k);

[[noreturn]] void run_match(const LineReader& read0, const Writer& write0, const LineReader& read1,
                            const Writer& write1);

}  // namespace slotduel
